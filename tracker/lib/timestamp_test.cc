/*
 * Checks the conversion between Timestamp values and text in both directions: RFC 3339 for data
 * files and the looser form of the listing. Most tests run a table of cases through ParseRfc3339,
 * FormatRfc3339 or FormatListing and compare the exact text or error message. The parser and Now()
 * depend on the process's local zone, so tests whose result turns on it first hold a ScopedZone.
 * Formatting tests instead build their values with Fixed() and need no zone.
 */
#include "lib/timestamp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace pelto {
namespace {

// Sets TZ for one test and puts the old value back.
class ScopedZone {
 public:
  // The old value is copied into a string before setenv runs, because the pointer from getenv may
  // not survive the overwrite. tzset makes the C library take up the new TZ.
  explicit ScopedZone(const char* zone) {
    if (const char* old = std::getenv("TZ"))
      old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  // An absent TZ and an empty one mean different things to the C library, so a variable that was
  // not set is removed again.
  ~ScopedZone() {
    if (old_)
      ::setenv("TZ", old_->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }

 private:
  std::optional<std::string> old_;
};

// A zone with summer time that needs no zone database.
constexpr const char* kHelsinki = "EET-2EEST,M3.5.0/3,M10.5.0/4";

// Seconds count from the UTC epoch whatever the offset is; the offset only moves the written
// clock. 1700000000 is 22:13:20Z, and with offset 7200 it is written as 00:13:20+02:00 on the next
// day.
Timestamp Fixed(int64_t seconds, int32_t nanos, int32_t offset) {
  Timestamp t;
  t.unix_seconds = seconds;
  t.nanoseconds = nanos;
  t.offset = offset;
  t.zone = offset == 0 ? Timestamp::Zone::Utc : Timestamp::Zone::Fixed;
  t.abbreviation = offset == 0 ? "UTC" : "";
  return t;
}

TEST(Timestamp, FormatsRfc3339WithShortestFractionAndOffset) {
  struct Case {
    Timestamp t;
    std::string want;
  } cases[] = {
      {Timestamp{}, "0001-01-01T00:00:00Z"},
      {Fixed(0, 0, 0), "1970-01-01T00:00:00Z"},
      {Fixed(1700000000, 500000000, 0), "2023-11-14T22:13:20.5Z"},
      {Fixed(1700000000, 1, 0), "2023-11-14T22:13:20.000000001Z"},
      {Fixed(1700000000, 123456780, 7200), "2023-11-15T00:13:20.12345678+02:00"},
      {Fixed(1700000000, 0, -(9 * 3600 + 30 * 60)), "2023-11-14T12:43:20-09:30"},
      {Fixed(951782400, 0, 0), "2000-02-29T00:00:00Z"},
      {Fixed(-62167219200, 0, 0), "0000-01-01T00:00:00Z"},
      {Fixed(253402300799, 0, 0), "9999-12-31T23:59:59Z"},
  };
  for (const Case& c : cases) {
    Result<std::string> got = FormatRfc3339(c.t);
    ASSERT_TRUE(got.ok()) << got.error().message;
    EXPECT_EQ(*got, c.want);
  }
}

TEST(Timestamp, YearsOutsideZeroTo9999CannotBeWritten) {
  // One second before year 0 begins and one second after year 9999 ends; the table above holds the
  // last values that still work.
  for (int64_t seconds : {int64_t{-62167219201}, int64_t{253402300800}}) {
    Result<std::string> got = FormatRfc3339(Fixed(seconds, 0, 0));
    ASSERT_FALSE(got.ok());
    EXPECT_TRUE(got.error().message.ends_with("year outside of range [0,9999]"));
  }
  // The year counts in the moment's own zone: 9999-12-31T23:00Z is 10000 at +01:00.
  EXPECT_FALSE(FormatRfc3339(Fixed(253402297200, 0, 3600)).ok());
}

TEST(Timestamp, ParsesRfc3339AndBackUnchanged) {
  // With UTC as the local zone, neither +02:00 nor -09:30 is the local offset, so both must
  // survive by their own value.
  ScopedZone zone("UTC0");
  for (std::string_view text :
       {"2023-11-14T22:13:20Z", "2023-11-14T22:13:20.5Z", "2023-11-15T00:13:20.123456789+02:00",
        "2023-11-14T12:43:20-09:30", "0001-01-01T00:00:00Z", "2024-02-29T23:59:59.000000001Z"}) {
    Result<Timestamp> t = ParseRfc3339(text);
    ASSERT_TRUE(t.ok()) << text << ": " << t.error().message;
    EXPECT_EQ(*FormatRfc3339(*t), text);
  }
  // Ten fraction digits are accepted, though only nanoseconds are stored.
  Result<Timestamp> long_fraction = ParseRfc3339("2023-11-14T22:13:20.1234567891Z");
  ASSERT_TRUE(long_fraction.ok());
  EXPECT_EQ(long_fraction->nanoseconds, 123456789);
}

// The message quotes the whole input and then names the rule it broke. 2023 is not a leap year, so
// February 29 fails on the day, and a leap second written as :60 is refused.
TEST(Timestamp, RejectsWhatIsNotRfc3339) {
  struct Case {
    std::string_view text, reason;
  } cases[] = {
      {"", "want RFC 3339 text"},
      {"2023-11-14 22:13:20Z", "want RFC 3339 text"},
      {"2023-11-14t22:13:20Z", "want RFC 3339 text"},
      {"23-11-14T22:13:20Z", "want RFC 3339 text"},
      {"2023-13-14T22:13:20Z", "month out of range"},
      {"2023-02-29T22:13:20Z", "day out of range"},
      {"2023-11-14T24:00:00Z", "hour out of range"},
      {"2023-11-14T22:60:00Z", "minute out of range"},
      {"2023-11-14T22:13:60Z", "second out of range"},
      {"2023-11-14T22:13:20", "want \"Z\" or a zone offset"},
      {"2023-11-14T22:13:20.Z", "want digits after the decimal point"},
      {"2023-11-14T22:13:20+0200", "want a zone offset as sign, hours, \":\" and minutes"},
      {"2023-11-14T22:13:20+24:00", "zone offset out of range"},
      {"2023-11-14T22:13:20Zx", "want nothing after the zone"},
  };
  for (const Case& c : cases) {
    Result<Timestamp> t = ParseRfc3339(c.text);
    ASSERT_FALSE(t.ok()) << c.text;
    EXPECT_EQ(t.error().message,
              "cannot read time \"" + std::string(c.text) + "\": " + std::string(c.reason));
  }
}

// A numeric offset counts as local only if the local zone has it at that very moment: +02:00 is
// local in January but fixed in July. Z and +00:00 name the same offset yet give different zones.
TEST(Timestamp, ReadOffsetPicksLocalUtcOrFixedZone) {
  ScopedZone zone(kHelsinki);
  struct Case {
    std::string_view text;
    Timestamp::Zone zone;
    std::string abbreviation;
  } cases[] = {
      {"2023-07-01T12:00:00+03:00", Timestamp::Zone::Local, "EEST"},  // summer
      {"2023-01-01T12:00:00+02:00", Timestamp::Zone::Local, "EET"},   // winter
      {"2023-07-01T12:00:00+02:00", Timestamp::Zone::Fixed, ""},      // not the local offset then
      {"2023-07-01T12:00:00Z", Timestamp::Zone::Utc, "UTC"},
      {"2023-07-01T12:00:00+00:00", Timestamp::Zone::Fixed, ""},
  };
  for (const Case& c : cases) {
    Result<Timestamp> t = ParseRfc3339(c.text);
    ASSERT_TRUE(t.ok()) << c.text;
    EXPECT_EQ(t->zone, c.zone) << c.text;
    EXPECT_EQ(t->abbreviation, c.abbreviation) << c.text;
  }
}

// This form drops the fraction, so 23:59:59.999 shows as 23:59:59, and does not pad the day. A
// fixed zone has no abbreviation, so its offset is printed twice.
TEST(Timestamp, ListingFormShowsZoneAbbreviationOrOffset) {
  ScopedZone zone(kHelsinki);
  struct Case {
    std::string_view text, want;
  } cases[] = {
      {"2023-07-01T09:05:03+03:00", "Sat Jul 1 09:05:03 +0300 EEST 2023"},
      {"2023-01-02T23:59:59.999+02:00", "Mon Jan 2 23:59:59 +0200 EET 2023"},
      {"2023-07-01T09:05:03Z", "Sat Jul 1 09:05:03 +0000 UTC 2023"},
      {"2023-07-01T09:05:03-04:30", "Sat Jul 1 09:05:03 -0430 -0430 2023"},
      {"0001-01-01T00:00:00Z", "Mon Jan 1 00:00:00 +0000 UTC 0001"},
      {"1969-12-31T23:59:59Z", "Wed Dec 31 23:59:59 +0000 UTC 1969"},
  };
  for (const Case& c : cases) {
    Result<Timestamp> t = ParseRfc3339(c.text);
    ASSERT_TRUE(t.ok()) << c.text;
    EXPECT_EQ(FormatListing(*t), c.want);
  }
}

TEST(Timestamp, NowIsInTheLocalZone) {
  // POSIX TZ counts hours west of Greenwich, so -5 means five hours ahead of UTC.
  ScopedZone zone("XYZ-5");
  Timestamp now = Timestamp::Now();
  EXPECT_EQ(now.zone, Timestamp::Zone::Local);
  EXPECT_EQ(now.offset, 5 * 3600);
  EXPECT_EQ(now.abbreviation, "XYZ");
  // The clock is read twice, so a few seconds of difference are allowed.
  EXPECT_NEAR(static_cast<double>(now.unix_seconds), static_cast<double>(std::time(nullptr)), 5);
}

}  // namespace
}  // namespace pelto
