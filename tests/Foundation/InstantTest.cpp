/*
 * Checks conversion between Foundation::Instant values (seconds plus nanoseconds from the Unix
 * epoch) and internet date-time text. Formatting drops the fraction by rounding toward earlier
 * time and gives no text for instants that need a year outside four digits. Parsing accepts only
 * the whole-second form ending in Z or a signed hh:mm offset. Construction normalises any
 * nanosecond count into the seconds field.
 */
#include <gtest/gtest.h>

#include "Platform/Foundation/Instant.h"

using Foundation::formatInternetDateTime;
using Foundation::Instant;
using Foundation::parseInternetDateTime;

TEST(Instant, WritesWholeSecondsRoundedDown) {
  // Each case pairs an instant with the text it must format to. The negative cases check that
  // rounding goes toward earlier time: -86401 s plus 0.5 s is -86400.5 s, which writes as second
  // -86401, and -0.25 s writes as second -1.
  struct Case {
    Instant instant;
    const char* text;
  } cases[] = {
      {Instant(0, 0), "1970-01-01T00:00:00Z"},
      {Instant(1767268800, 750'000'000), "2026-01-01T12:00:00Z"},
      {Instant(1767268800, 999'999'999), "2026-01-01T12:00:00Z"},
      {Instant(-1, 0), "1969-12-31T23:59:59Z"},
      {Instant(0, -250'000'000), "1969-12-31T23:59:59Z"},  // -0.25 s rounds down, not toward zero
      {Instant(-86401, 500'000'000), "1969-12-30T23:59:59Z"},
      {Instant(951782400, 0), "2000-02-29T00:00:00Z"},
      {Instant(253402300799, 0), "9999-12-31T23:59:59Z"},
      {Instant(-62167219200, 0), "0000-01-01T00:00:00Z"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatInternetDateTime(c.instant), c.text) << c.text;
  // One second past the last four-digit second gives no text, and so does one second before the
  // first; INT64_MIN must also give none.
  EXPECT_FALSE(formatInternetDateTime(Instant(253402300800, 0)).has_value());
  EXPECT_FALSE(formatInternetDateTime(Instant(-62167219201, 0)).has_value());
  EXPECT_FALSE(formatInternetDateTime(Instant(INT64_MIN, 0)).has_value());
}

TEST(Instant, ReadsInternetDateTimes) {
  // The offset is subtracted to reach UTC, so 13:30 at +01:30 and 10:00 at -02:00 name the same
  // instant as 12:00Z.
  EXPECT_EQ(parseInternetDateTime("2026-01-01T12:00:00Z"), Instant(1767268800, 0));
  EXPECT_EQ(parseInternetDateTime("2026-01-01T13:30:00+01:30"), Instant(1767268800, 0));
  EXPECT_EQ(parseInternetDateTime("2026-01-01T10:00:00-02:00"), Instant(1767268800, 0));
  EXPECT_EQ(parseInternetDateTime("1969-12-31T23:59:59Z"), Instant(-1, 0));
  EXPECT_EQ(parseInternetDateTime("2000-02-29T00:00:00Z"), Instant(951782400, 0));
}

TEST(Instant, RejectsOtherTexts) {
  // Rejected texts include fractions, a missing or lowercase separator, and out-of-range fields
  // such as a leap day in a non-leap year. Also rejected are offsets without a colon or of 24
  // hours, a sign before the year, trailing whitespace and a full-width digit.
  for (const char* text : {"", "2026-01-01T12:00:00.5Z", "2026-01-01T12:00:00.000Z", "1767268800", "2026-01-01",
                           "2026-01-01T12:00:00", "2026-01-01 12:00:00Z", "2026-01-01t12:00:00Z", "2026-13-01T12:00:00Z",
                           "2026-02-29T12:00:00Z", "2026-01-01T24:00:00Z", "2026-01-01T12:60:00Z", "2026-01-01T12:00:60Z",
                           "2026-01-01T12:00:00+0100", "2026-01-01T12:00:00+24:00", "+2026-01-01T12:00:00Z",
                           "2026-1-01T12:00:00Z ", "2026-01-01T12:00:00Z\n", "２026-01-01T12:00:00Z"})
    EXPECT_FALSE(parseInternetDateTime(text).has_value()) << text;
}

TEST(Instant, NormalizesNanosecondsAndMeasuresSpans) {
  // 1500000000 ns carries one whole second, so the value is stored as 11 s and 500000000 ns.
  Instant a(10, 1'500'000'000);
  EXPECT_EQ(a.secondsSinceEpoch(), 11);
  EXPECT_EQ(a.nanoseconds(), 500'000'000);
  // A negative nanosecond count borrows a second: 10 s minus 1 ns becomes 9 s and 999999999 ns.
  Instant b(10, -1);
  EXPECT_EQ(b.secondsSinceEpoch(), 9);
  EXPECT_EQ(b.nanoseconds(), 999'999'999);
  // The span is 11.5 s minus 9.999999999 s, which is 1.500000001 s, and swapping the operands
  // negates it.
  EXPECT_DOUBLE_EQ(a.secondsSince(b), 1.500000001);
  EXPECT_DOUBLE_EQ(b.secondsSince(a), -1.500000001);
  EXPECT_LT(b, a);
}
