/*
 * Keeps Instant normalised and converts it to and from internet date-time text in UTC. The
 * constructor folds any nanosecond count into [0, 1e9) and carries whole seconds, saturating on
 * overflow. Formatting splits the seconds into a day number and a second of the day with floor
 * division, so instants before 1970 land on the right day, and then converts the day through
 * std::chrono. Parsing checks fixed positions and ranges, turns the date back into days and
 * subtracts the offset. Both directions use only four-digit years.
 */
#include "Platform/Foundation/Instant.h"

#include <time.h>

#include <chrono>
#include <limits>

namespace Foundation {
namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;

std::int64_t floorDivide(std::int64_t value, std::int64_t divisor) {
  std::int64_t quotient = value / divisor;
  // Truncating division rounds toward zero; this steps down when the signs differ, e.g. -1 / 86400
  // gives 0 and becomes -1.
  if (value % divisor != 0 && (value < 0) != (divisor < 0)) --quotient;
  return quotient;
}

// Days since the epoch of the first and the last day that a four-digit year can name.
constexpr std::int64_t kFirstDay = std::chrono::sys_days(std::chrono::year(0) / 1 / 1).time_since_epoch().count();
constexpr std::int64_t kLastDay = std::chrono::sys_days(std::chrono::year(9999) / 12 / 31).time_since_epoch().count();

void appendDigits(std::string& out, unsigned value, int width) {
  char digits[8];
  for (int i = width - 1; i >= 0; --i) {
    // Digits are written from the right, so short values get leading zeros: 7 at width 2 gives
    // "07".
    digits[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out.append(digits, static_cast<std::size_t>(width));
}

// Reads `width` decimal digits at `position`; -1 when any of them is not a digit.
int readDigits(std::string_view text, std::size_t position, std::size_t width) {
  int value = 0;
  for (std::size_t i = position; i < position + width; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

Instant::Instant(std::int64_t secondsSinceEpoch, std::int64_t nanoseconds)
    : seconds_(secondsSinceEpoch), nanoseconds_(nanoseconds % kNanosecondsPerSecond) {
  // Instant(5, -1): nanoseconds_ is -1 % 1e9 = -1 and carry is -1, so the result is 4 s and
  // 999999999 ns; Instant(0, 2500000000) gives 2 s and 500000000 ns.
  std::int64_t carry = floorDivide(nanoseconds, kNanosecondsPerSecond);
  if (nanoseconds_ < 0) nanoseconds_ += kNanosecondsPerSecond;
  // A carry that overflows the seconds clamps them to the int64 limit on its side.
  if (__builtin_add_overflow(seconds_, carry, &seconds_))
    seconds_ = carry > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

Instant Instant::now() {
  timespec time{};
  clock_gettime(CLOCK_REALTIME, &time);
  return Instant(time.tv_sec, time.tv_nsec);
}

double Instant::secondsSince(const Instant& earlier) const {
  double whole = static_cast<double>(seconds_) - static_cast<double>(earlier.seconds_);
  // The nanosecond difference lies within (-1e9, 1e9), so it is subtracted exactly before the
  // conversion to double.
  double fraction = static_cast<double>(nanoseconds_ - earlier.nanoseconds_) / kNanosecondsPerSecond;
  return whole + fraction;
}

std::optional<std::string> formatInternetDateTime(const Instant& instant) {
  // The fraction is dropped by flooring: nanoseconds are never negative, so the whole second
  // before the instant is `secondsSinceEpoch`, also before 1970.
  std::int64_t seconds = instant.secondsSinceEpoch();
  // seconds = -1 gives day -1 and second of day 86399, i.e. 1969-12-31T23:59:59Z.
  std::int64_t day = floorDivide(seconds, kSecondsPerDay);
  if (day < kFirstDay || day > kLastDay) return std::nullopt;
  auto secondOfDay = static_cast<unsigned>(seconds - day * kSecondsPerDay);
  std::chrono::year_month_day date{std::chrono::sys_days(std::chrono::days(day))};

  std::string text;
  text.reserve(20);
  appendDigits(text, static_cast<unsigned>(static_cast<int>(date.year())), 4);
  text += '-';
  appendDigits(text, static_cast<unsigned>(date.month()), 2);
  text += '-';
  appendDigits(text, static_cast<unsigned>(date.day()), 2);
  text += 'T';
  appendDigits(text, secondOfDay / 3600, 2);
  text += ':';
  appendDigits(text, secondOfDay / 60 % 60, 2);
  text += ':';
  appendDigits(text, secondOfDay % 60, 2);
  text += 'Z';
  return text;
}

std::optional<Instant> parseInternetDateTime(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SS then Z (20 characters) or ±HH:MM (25 characters).
  if (text.size() != 20 && text.size() != 25) return std::nullopt;
  if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':')
    return std::nullopt;
  int year = readDigits(text, 0, 4), month = readDigits(text, 5, 2), day = readDigits(text, 8, 2);
  int hour = readDigits(text, 11, 2), minute = readDigits(text, 14, 2), second = readDigits(text, 17, 2);
  // Second 60 is rejected, so leap seconds cannot be read.
  if (year < 0 || month < 0 || day < 0 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
      second < 0 || second > 59)
    return std::nullopt;
  std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                   std::chrono::day(static_cast<unsigned>(day))};
  // Catches days that the month lacks, e.g. 2023-02-29, and months outside 1 to 12.
  if (!date.ok()) return std::nullopt;

  std::int64_t offsetSeconds = 0;
  if (text.size() == 20) {
    if (text[19] != 'Z') return std::nullopt;
  } else {
    if ((text[19] != '+' && text[19] != '-') || text[22] != ':') return std::nullopt;
    int offsetHours = readDigits(text, 20, 2), offsetMinutes = readDigits(text, 23, 2);
    if (offsetHours < 0 || offsetHours > 23 || offsetMinutes < 0 || offsetMinutes > 59) return std::nullopt;
    // "+05:30" gives (5 * 60 + 30) * 60 = 19800 seconds.
    offsetSeconds = (offsetHours * 60 + offsetMinutes) * 60;
    if (text[19] == '-') offsetSeconds = -offsetSeconds;
  }
  std::int64_t days = std::chrono::sys_days(date).time_since_epoch().count();
  std::int64_t localSeconds = days * kSecondsPerDay + hour * 3600 + minute * 60 + second;
  // "2000-01-01T05:30:00+05:30": day 10957 gives 946684800 + 19800 local seconds, minus the offset
  // 19800, so the result is 946684800, midnight UTC.
  return Instant(localSeconds - offsetSeconds, 0);
}

}  // namespace Foundation
