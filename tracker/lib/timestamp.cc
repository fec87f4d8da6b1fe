// Moments in time: the clock, RFC 3339 text and civil fields.
#include "lib/timestamp.h"

#include <time.h>

#include <algorithm>

namespace pelto {
namespace {

constexpr int64_t kSecondsPerDay = 86400;

// Division in C++ rounds toward zero, which would put moments before 1970 in the wrong day. This
// rounds down: -1 / 86400 is 0 with a remainder, so the result is -1.
int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back (Howard Hinnant's method).
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // January and February count as the end of the year before, which puts the leap day last and
  // keeps it from shifting the other months.
  y -= m <= 2;
  int64_t era = FloorDiv(y, 400);
  auto yoe = static_cast<int64_t>(y - era * 400);
  // Day of the year counted from 1 March; the 153 stands for the days in five months from March
  // on. 1 January gives 1530 + 2 over 5, that is 306.
  int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era is 400 years, or 146097 days, and the last number moves day zero to 1970-01-01. That
  // date has era 4, doe 135080, and 584388 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, int& m, int& d) {
  z += 719468;
  int64_t era = FloorDiv(z, 146097);
  int64_t doe = z - era * 146097;
  // The corrections take out the leap days before dividing by 365, so the last day of an era,
  // 146096, still gives year 399 and not 400.
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  // `mp` counts months from March, so 0 is March and 10 is January; the next line gives January
  // and February back to the following calendar year.
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = yoe + era * 400 + (m <= 2);
}

bool IsLeap(int64_t y) {
  return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

// `m` must be 1 to 12, as it indexes the table; ParseRfc3339 checks the month before it asks.
int DaysInMonth(int64_t y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Reads exactly `count` decimal digits at `pos`; -1 when they are not all digits.
int Digits(std::string_view s, size_t pos, size_t count) {
  // `pos` may lie past the end, so this test comes before any byte is read. Counts here are at
  // most four, which an int holds easily.
  if (pos + count > s.size())
    return -1;
  int value = 0;
  for (size_t i = pos; i < pos + count; ++i) {
    if (s[i] < '0' || s[i] > '9')
      return -1;
    value = value * 10 + (s[i] - '0');
  }
  return value;
}

Error TimeError(std::string_view text, std::string_view reason) {
  // No time is longer than this; a longer text is shown cut short.
  constexpr size_t kShown = 40;
  std::string shown(text.substr(0, kShown));
  if (text.size() > kShown)
    shown += "...";
  return Error{"cannot read time \"" + shown + "\": " + std::string(reason)};
}

}  // namespace

Timestamp Timestamp::Now() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return InLocalZone(now.tv_sec, static_cast<int32_t>(now.tv_nsec));
}

Timestamp Timestamp::InLocalZone(int64_t unix_seconds, int32_t nanoseconds) {
  Timestamp t;
  t.unix_seconds = unix_seconds;
  t.nanoseconds = nanoseconds;
  // The zone rules are read once: tzset looks at the zone file again on every call.
  static const bool zone_read = (::tzset(), true);
  (void)zone_read;
  // Snapshots come minutes apart: the zone of a quarter of an hour is kept, when it is the
  // same at its start and at its end (no zone changes twice within one).
  struct Quarter {
    int64_t start = INT64_MIN;
    int32_t offset = 0;
    std::string abbreviation;
  };
  thread_local Quarter kept;
  constexpr int64_t kQuarter = 900;
  const int64_t start = unix_seconds - ((unix_seconds % kQuarter) + kQuarter) % kQuarter;
  if (start != kept.start) {
    auto at = [](int64_t when, tm& local) {
      auto seconds = static_cast<time_t>(when);
      return ::localtime_r(&seconds, &local) != nullptr;
    };
    tm first{}, last{};
    if (!at(unix_seconds, first))
      return t;  // beyond what the zone rules cover: shown in UTC
    t.zone = Zone::Local;
    t.offset = static_cast<int32_t>(first.tm_gmtoff);
    t.abbreviation = first.tm_zone != nullptr ? first.tm_zone : "";
    if (at(start, first) && at(start + kQuarter - 1, last) && first.tm_gmtoff == t.offset &&
        last.tm_gmtoff == t.offset && first.tm_zone != nullptr && last.tm_zone != nullptr &&
        t.abbreviation == first.tm_zone && t.abbreviation == last.tm_zone) {
      kept.start = start;
      kept.offset = t.offset;
      kept.abbreviation = t.abbreviation;
    }
    return t;
  }
  t.zone = Zone::Local;
  t.offset = kept.offset;
  t.abbreviation = kept.abbreviation;
  return t;
}

CivilTime Civil(const Timestamp& t) {
  int64_t local = t.unix_seconds + t.offset;
  int64_t days = FloorDiv(local, kSecondsPerDay);
  int64_t second_of_day = local - days * kSecondsPerDay;
  CivilTime c;
  // Listings and reports ask for one day after another: the last one is kept.
  thread_local int64_t last_days = INT64_MIN, last_year = 1;
  thread_local int last_month = 1, last_day = 1;
  if (days != last_days) {
    CivilFromDays(days, last_year, last_month, last_day);
    last_days = days;
  }
  c.year = last_year;
  c.month = last_month;
  c.day = last_day;
  c.hour = static_cast<int>(second_of_day / 3600);
  c.minute = static_cast<int>(second_of_day / 60 % 60);
  c.second = static_cast<int>(second_of_day % 60);
  int64_t weekday = (days + 4) % 7;  // 1970-01-01 was a Thursday
  c.weekday = static_cast<int>(weekday < 0 ? weekday + 7 : weekday);
  return c;
}

char* WriteRfc3339(char* out, const Timestamp& t) {
  // The year is tested before anything is written, so a nullptr result leaves `out` untouched. The
  // text gets no terminating zero; only the returned end marks its length.
  CivilTime c = Civil(t);
  if (c.year < 0 || c.year > 9999)
    return nullptr;
  // Written digit by digit: the data file holds one per snapshot.
  char* p = out;
  auto two = [&p](int value) {
    *p++ = static_cast<char>('0' + value / 10);
    *p++ = static_cast<char>('0' + value % 10);
  };
  two(static_cast<int>(c.year / 100));
  two(static_cast<int>(c.year % 100));
  *p++ = '-';
  two(c.month);
  *p++ = '-';
  two(c.day);
  *p++ = 'T';
  two(c.hour);
  *p++ = ':';
  two(c.minute);
  *p++ = ':';
  two(c.second);
  if (t.nanoseconds != 0) {
    *p++ = '.';
    int32_t fraction = t.nanoseconds;
    int digits = 9;
    // Ends only because the fraction is not zero. 1000000 loses six zeros and becomes 1 with three
    // digits left, which the loop below fills from the right as 001.
    while (fraction % 10 == 0) {
      fraction /= 10;
      --digits;
    }
    for (int i = digits - 1; i >= 0; --i) {
      p[i] = static_cast<char>('0' + fraction % 10);
      fraction /= 10;
    }
    p += digits;
  }
  // The offset alone decides: a local or fixed zone at offset zero is also written as "Z", so
  // reading the text back gives UTC.
  if (t.offset == 0) {
    *p++ = 'Z';
  } else {
    // The sign is taken off first so that the digits come from a positive number: -19800 becomes
    // 330 minutes and prints as -05:30.
    int32_t minutes = (t.offset < 0 ? -t.offset : t.offset) / 60;
    *p++ = t.offset < 0 ? '-' : '+';
    two(minutes / 60 % 100);
    *p++ = ':';
    two(minutes % 60);
  }
  return p;
}

Result<std::string> FormatRfc3339(const Timestamp& t) {
  char text[kRfc3339Size];
  char* end = WriteRfc3339(text, t);
  if (end == nullptr)
    return Error{std::string(kYearOutOfRange)};
  return std::string(text, end);
}

Result<Timestamp> ParseRfc3339(std::string_view text) {
  const std::string_view s = text;
  // The fields sit at fixed positions, and Digits gives -1 where the text is too short. The test
  // below looks at the separators only after all six numbers were read, so s[16] and those before
  // it exist by then.
  int year = Digits(s, 0, 4), month = Digits(s, 5, 2), day = Digits(s, 8, 2);
  int hour = Digits(s, 11, 2), minute = Digits(s, 14, 2), second = Digits(s, 17, 2);
  if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0 || s[4] != '-' ||
      s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':')
    return TimeError(text, "want RFC 3339 text");
  if (month < 1 || month > 12)
    return TimeError(text, "month out of range");
  // The month must already be known to be valid here. The year decides about 29 February: 2000 has
  // one, 1900 does not.
  if (day < 1 || day > DaysInMonth(year, month))
    return TimeError(text, "day out of range");
  if (hour > 23)
    return TimeError(text, "hour out of range");
  if (minute > 59)
    return TimeError(text, "minute out of range");
  if (second > 59)
    return TimeError(text, "second out of range");

  size_t pos = 19;
  int32_t nanoseconds = 0;
  if (pos < s.size() && s[pos] == '.') {
    size_t start = ++pos;
    // The first digit is worth 100000000 nanoseconds and each next one a tenth of that, so ".5" is
    // 500000000. After nine digits the scale is 0, and further digits add nothing.
    int32_t scale = 100000000;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      nanoseconds += (s[pos] - '0') * scale;  // digits past the ninth are dropped
      scale /= 10;
      ++pos;
    }
    if (pos == start)
      return TimeError(text, "want digits after the decimal point");
  }

  int32_t offset = 0;
  bool utc = false;
  if (pos < s.size() && s[pos] == 'Z') {
    utc = true;
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    // The minutes are read from pos + 4, so once both numbers are there the separator at pos + 3
    // is inside the text.
    int oh = Digits(s, pos + 1, 2), om = Digits(s, pos + 4, 2);
    if (oh < 0 || om < 0 || s[pos + 3] != ':')
      return TimeError(text, "want a zone offset as sign, hours, \":\" and minutes");
    if (oh > 23 || om > 59)
      return TimeError(text, "zone offset out of range");
    offset = (oh * 3600 + om * 60) * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return TimeError(text, "want \"Z\" or a zone offset");
  }
  if (pos != s.size())
    return TimeError(text, "want nothing after the zone");

  int64_t local =
      DaysFromCivil(year, month, day) * kSecondsPerDay + hour * 3600 + minute * 60 + second;
  // The text gives the clock in its zone, so the offset is subtracted: 12:00 at +02:00 is 10:00
  // UTC.
  int64_t unix_seconds = local - offset;
  Timestamp t;
  t.unix_seconds = unix_seconds;
  t.nanoseconds = nanoseconds;
  // "Z" stays UTC even where the local zone is at offset zero; "+00:00" goes on to the comparison
  // below.
  if (utc)
    return t;
  Timestamp in_local = Timestamp::InLocalZone(unix_seconds, nanoseconds);
  // The zone is compared too because InLocalZone falls back to UTC with offset 0, which "+00:00"
  // would otherwise match by mistake.
  if (in_local.zone == Timestamp::Zone::Local && in_local.offset == offset)
    return in_local;
  t.zone = Timestamp::Zone::Fixed;
  t.offset = offset;
  t.abbreviation.clear();
  return t;
}

std::string FormatListing(const Timestamp& t) {
  std::string out;
  AppendListingTime(out, t);
  return out;
}

void AppendListingTime(std::string& out, const Timestamp& t) {
  static constexpr char kWeekdays[] = "SunMonTueWedThuFriSat";
  static constexpr char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  // Made in a buffer and appended at once: a listing has one such line per snapshot.
  CivilTime c = Civil(t);
  char line[64];
  char* p = line;
  auto two = [&p](int value) {
    *p++ = static_cast<char>('0' + value / 10);
    *p++ = static_cast<char>('0' + value % 10);
  };
  p = std::copy_n(kWeekdays + 3 * c.weekday, 3, p);
  *p++ = ' ';
  p = std::copy_n(kMonths + 3 * (c.month - 1), 3, p);
  *p++ = ' ';
  if (c.day >= 10)
    *p++ = static_cast<char>('0' + c.day / 10);
  *p++ = static_cast<char>('0' + c.day % 10);
  *p++ = ' ';
  two(c.hour);
  *p++ = ':';
  two(c.minute);
  *p++ = ':';
  two(c.second);
  int32_t minutes = (t.offset < 0 ? -t.offset : t.offset) / 60;
  const char offset[5] = {t.offset < 0 ? '-' : '+', static_cast<char>('0' + minutes / 600 % 10),
                          static_cast<char>('0' + minutes / 60 % 10),
                          static_cast<char>('0' + minutes % 60 / 10),
                          static_cast<char>('0' + minutes % 10)};
  *p++ = ' ';
  p = std::copy_n(offset, sizeof offset, p);
  *p++ = ' ';
  out.append(line, p);
  if (t.abbreviation.empty())
    out.append(offset, sizeof offset);  // where the zone has no name
  else
    out += t.abbreviation;
  if (c.year >= 0 && c.year <= 9999) {
    p = line;
    *p++ = ' ';
    two(static_cast<int>(c.year / 100));
    two(static_cast<int>(c.year % 100));
    out.append(line, p);
  } else {
    out += ' ';
    out += std::to_string(c.year);
  }
}

}  // namespace pelto
