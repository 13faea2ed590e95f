// Instant: a moment in time, kept to the nanosecond as whole seconds since 1970-01-01T00:00:00Z
// plus a fraction, and its internet date-time text (RFC 3339) in UTC, the form the records
// exchanged with the host use. Plain value type: any thread may make, copy and compare instants.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Foundation {

class Instant {
 public:
  static constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;

  // The Unix epoch.
  Instant() = default;
  // `nanoseconds` may be any value; whole seconds of it are carried into the seconds.
  Instant(std::int64_t secondsSinceEpoch, std::int64_t nanoseconds);

  // The system's real-time clock.
  static Instant now();

  std::int64_t secondsSinceEpoch() const { return seconds_; }
  // Always in [0, 1e9).
  std::int64_t nanoseconds() const { return nanoseconds_; }

  // this − earlier, in seconds, to double precision (negative when `earlier` is later).
  double secondsSince(const Instant& earlier) const;

  friend auto operator<=>(const Instant&, const Instant&) = default;

 private:
  std::int64_t seconds_ = 0;
  std::int64_t nanoseconds_ = 0;
};

// "YYYY-MM-DDTHH:MM:SSZ", the instant rounded down to its whole second. Years before 0 or after
// 9999 have no such form: they give nothing.
std::optional<std::string> formatInternetDateTime(const Instant& instant);

// Reads an RFC 3339 date-time without a fraction of a second: "YYYY-MM-DDTHH:MM:SS" followed by
// "Z" or a "+HH:MM"/"-HH:MM" offset. Anything else, fractional seconds included, gives nothing.
std::optional<Instant> parseInternetDateTime(std::string_view text);

}  // namespace Foundation
