// Time styles and the calendar arithmetic behind them.
#include "output/time_format.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <utility>

#include <fmt/format.h>

#include "output/locale_texts.h"
#include "text/width.h"

namespace kiv::output {

namespace {

using options::TimeFormat;

// Zone offsets are a day at most; a value past this is nonsense, and clamping it keeps "%z"
// four digits long.
constexpr std::int64_t kMaxOffset = 99 * 3600 + 59 * 60;

// C++ division truncates toward zero, which would put times before 1970 in the wrong day. Rounding
// down instead, -1 / 86400 gives -1, so the last second of 1969 falls in day -1 and not in day 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The proleptic Gregorian date of `days` since 1970-01-01, in 64-bit arithmetic throughout
// (the calendar of <chrono> keeps years in 16 bits, which a time near its end plus an offset
// would wrap).
struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
};
// Years are counted from 1 March, so a leap day comes last and the month lengths follow one
// formula. Day 0 gives z 719468, era 4, doe 135080, yoe 369, doy 306 and mp 10, which is 1 January
// 1970.
CivilDate civil_from_days(std::int64_t days) {
  const std::int64_t z = days + 719468;
  const std::int64_t era = floor_div(z, 146097);
  const std::int64_t doe = z - era * 146097;                                       // [0, 146096]
  // Takes out the leap days passed so far in the 400-year era, so that dividing by a plain 365
  // gives the right year even on its last day.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);                // [0, 365]
  const std::int64_t mp = (5 * doy + 2) / 153;                                     // [0, 11]
  const auto day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  // January and February close a year that began in March, so they belong to the next calendar
  // year.
  return {yoe + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// "%Y": at least four digits.
std::string year_text(std::int64_t year) {
  // The sign is written apart from the padding, so year -5 becomes "-0005" and keeps four digits.
  return year < 0 ? fmt::format("-{:04}", -year) : fmt::format("{:04}", year);
}

std::string default_style(const LocalTime& t, const TimeStyleContext& context) {
  // Never destroyed: worker threads may still be writing cells while the process exits.
  static const TimeLocale* const english = new TimeLocale(TimeLocale::english());
  const TimeLocale& locale = context.locale ? *context.locale : *english;
  std::string month = locale.short_months[t.month - 1];
  const std::size_t width = text::display_width(month);
  // Padding counts display columns, not bytes: "août" takes five bytes in UTF-8 but four columns,
  // and needs one space to reach a width of 5.
  if (width < context.month_width)
    month.append(context.month_width - width, ' ');
  if (t.year == context.this_year)
    return fmt::format("{:>2} {} {:02}:{:02}", t.day, month, t.hour, t.minute);
  // The second space makes a four-digit year as wide as " 14:07", so both forms line up.
  return fmt::format("{:>2} {}  {}", t.day, month, year_text(t.year));
}

std::string offset_text(std::int32_t offset) {
  const char sign = offset < 0 ? '-' : '+';
  // Widened before negating, since the lowest 32-bit value has no positive counterpart.
  const std::int64_t magnitude = offset < 0 ? -std::int64_t{offset} : offset;
  // -16200 gives 4 hours and 270 % 60 = 30 minutes, so "-0430"; odd seconds are dropped.
  return fmt::format("{}{:02}{:02}", sign, magnitude / 3600, magnitude / 60 % 60);
}

// Rows must run from the longest unit to the shortest, because `relative_age` takes the first one
// that fits. A year is exactly twelve of the months, so "12 months" can't appear.
struct RelativeUnit {
  std::int64_t length;
  const char* one;
  const char* many;
};
// Each unit covers the ages from its length up to the next one's.
constexpr RelativeUnit kRelativeUnits[] = {
    {31536036, "year", "years"}, {2628003, "month", "months"}, {604800, "week", "weeks"},
    {86400, "day", "days"},      {3600, "hour", "hours"},      {60, "minute", "minutes"},
    {1, "second", "seconds"},
};

}  // namespace

TimeLocale TimeLocale::english() {
  return {
      {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
      {"January", "February", "March", "April", "May", "June", "July", "August", "September",
       "October", "November", "December"},
      {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"},
      {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"},
  };
}

TimeLocale read_time_locale(const options::LocaleNames& locale) {
  const std::optional<LocaleTexts> texts = LocaleTexts::from_names(locale);
  if (!texts)
    return TimeLocale::english();
  // Written out one by one because POSIX does not promise that these constants are consecutive.
  constexpr nl_item kShortMonths[] = {ABMON_1, ABMON_2, ABMON_3, ABMON_4,  ABMON_5,  ABMON_6,
                                      ABMON_7, ABMON_8, ABMON_9, ABMON_10, ABMON_11, ABMON_12};
  constexpr nl_item kLongMonths[] = {MON_1, MON_2, MON_3, MON_4,  MON_5,  MON_6,
                                     MON_7, MON_8, MON_9, MON_10, MON_11, MON_12};
  constexpr nl_item kShortDays[] = {ABDAY_1, ABDAY_2, ABDAY_3, ABDAY_4, ABDAY_5, ABDAY_6, ABDAY_7};
  constexpr nl_item kLongDays[] = {DAY_1, DAY_2, DAY_3, DAY_4, DAY_5, DAY_6, DAY_7};
  TimeLocale names;
  for (std::size_t i = 0; i < 12; ++i)
    names.short_months[i] = texts->text(kShortMonths[i]);
  for (std::size_t i = 0; i < 12; ++i)
    names.long_months[i] = texts->text(kLongMonths[i]);
  for (std::size_t i = 0; i < 7; ++i)
    names.short_days[i] = texts->text(kShortDays[i]);
  for (std::size_t i = 0; i < 7; ++i)
    names.long_days[i] = texts->text(kLongDays[i]);
  return names;
}

std::size_t widest_month_name(const TimeLocale& locale) {
  std::size_t widest = 0;
  for (const std::string& name : locale.short_months)
    widest = std::max(widest, text::display_width(name));
  return widest;
}

TimeTexts read_time_texts(const options::LocaleNames& locale) {
  TimeTexts texts{.locale = read_time_locale(locale)};
  texts.month_width = widest_month_name(texts.locale);
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  // Goes through the same conversion as file times, so the year compared in `format_time` is a
  // local one too. It is read once here and stays as it is if the year turns later.
  texts.this_year = to_local_time(fs::FileTime{now, 0}).year;
  return texts;
}

namespace {

// A generation count: each `DayOffsets` compares it with the count it last saw. Both start at 0.
std::atomic<std::uint64_t> zone_changes{0};

std::int32_t system_utc_offset(std::int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  struct tm local {};
  if (localtime_r(&t, &local) == nullptr)
    return 0;
  // Clamped while still 64 bits wide, so the narrowing can't change the value.
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(local.tm_gmtoff, -kMaxOffset, kMaxOffset));
}

}  // namespace

// Touches no table itself; each thread's table empties itself at its next lookup.
void zone_changed() {
  zone_changes.fetch_add(1, std::memory_order_relaxed);
}

std::int32_t DayOffsets::at(std::int64_t seconds) {
  if (const std::uint64_t zone = zone_changes.load(std::memory_order_relaxed); zone != zone_) {
    zone_ = zone;
    // An empty slot holds day INT64_MIN, which no day within the range below can equal.
    days_.fill(Day{});
  }
  // Beyond any file time: asked as it is.
  constexpr std::int64_t kFar = std::int64_t{1} << 45;
  if (seconds < -kFar || seconds > kFar)
    return offset_at_(seconds);
  const std::int64_t day = floor_div(seconds, 86400);
  // Days that are a multiple of 64 apart share a slot and replace each other. A negative day wraps
  // to a large unsigned value and still gets a valid index: day -1 uses slot 63.
  Day& slot = days_[static_cast<std::size_t>(day) % kDays];
  if (slot.day != day) {
    const std::int64_t first = day * 86400;
    const std::int64_t last = first + 86399;
    // With `change` just past the day's end, `before` answers for every second of a day without a
    // change. A change exactly at midnight UTC also ends up here, as the whole day has the new
    // offset.
    slot = Day{.day = day, .change = last + 1, .before = offset_at_(first)};
    slot.after = offset_at_(last);
    if (slot.after != slot.before) {
      // The offset at `low` is `before`, at `high` `after`: halve until they are neighbours.
      std::int64_t low = first;
      std::int64_t high = last;
      // The gap starts at 86399 seconds, so at most 17 further questions find the change.
      while (high - low > 1) {
        const std::int64_t middle = low + (high - low) / 2;
        (offset_at_(middle) == slot.before ? low : high) = middle;
      }
      slot.change = high;
    }
  }
  return seconds < slot.change ? slot.before : slot.after;
}

std::int32_t local_utc_offset(std::int64_t seconds) {
  // One per thread: glibc answers each question under one lock that every worker would
  // otherwise queue on, once per file.
  thread_local DayOffsets offsets(&system_utc_offset);
  return offsets.at(seconds);
}

LocalTime local_time_at_offset(const fs::FileTime& time, std::int32_t utc_offset) {
  // The clamped value is used for the shift and also stored in the result, so the printed offset
  // matches the printed time.
  const std::int64_t offset = std::clamp<std::int64_t>(utc_offset, -kMaxOffset, kMaxOffset);
  // File times stay within years -32767 to 32767, so this sum is far from overflowing.
  const std::int64_t local = time.seconds.time_since_epoch().count() + offset;
  const std::int64_t days = floor_div(local, 86400);
  // Rounding down keeps this within 0 to 86399: a local time of -1 is day -1, second 86399, or
  // 23:59:59.
  const std::int64_t of_day = local - days * 86400;
  const CivilDate date = civil_from_days(days);
  LocalTime out;
  out.year = date.year;
  out.month = date.month;
  out.day = date.day;
  out.hour = static_cast<unsigned>(of_day / 3600);
  out.minute = static_cast<unsigned>(of_day / 60 % 60);
  out.second = static_cast<unsigned>(of_day % 60);
  out.nanoseconds = time.nanoseconds;
  out.utc_offset = static_cast<std::int32_t>(offset);
  return out;
}

// The offset is looked up by the UTC second, which stays unambiguous when a local hour happens
// twice in autumn.
LocalTime to_local_time(const fs::FileTime& time) {
  return local_time_at_offset(time, local_utc_offset(time.seconds.time_since_epoch().count()));
}

std::string relative_age(std::chrono::sys_seconds time, std::chrono::sys_seconds now) {
  const std::int64_t elapsed = (now - time).count();
  if (elapsed <= 0)
    return "now";
  for (const RelativeUnit& unit : kRelativeUnits) {
    if (elapsed >= unit.length) {
      // Only whole units count: 119 seconds is "1 minute".
      const std::int64_t n = elapsed / unit.length;
      return fmt::format("{} {}", n, n == 1 ? unit.one : unit.many);
    }
  }
  return "now";
}

std::string format_time(const fs::FileTime& time, TimeFormat format,
                        const TimeStyleContext& context) {
  // An age needs no zone, so this returns before any offset is looked up.
  if (format == TimeFormat::Relative)
    return relative_age(time.seconds, context.now);
  const LocalTime t = to_local_time(time);
  switch (format) {
    case TimeFormat::DefaultFormat:
      return default_style(t, context);
    case TimeFormat::ISOFormat:
      if (t.year == context.this_year)
        return fmt::format("{:02}-{:02} {:02}:{:02}", t.month, t.day, t.hour, t.minute);
      return fmt::format("{}-{:02}-{:02}", year_text(t.year), t.month, t.day);
    case TimeFormat::LongISO:
      return fmt::format("{}-{:02}-{:02} {:02}:{:02}", year_text(t.year), t.month, t.day, t.hour,
                         t.minute);
    case TimeFormat::FullISO:
      return fmt::format("{}-{:02}-{:02} {:02}:{:02}:{:02}.{:09} {}", year_text(t.year), t.month,
                         t.day, t.hour, t.minute, t.second, t.nanoseconds,
                         offset_text(t.utc_offset));
    case TimeFormat::Relative:
      break;
  }
  // `Relative` has already returned above, so only a value outside the enumeration gets here.
  return relative_age(time.seconds, context.now);
}

StyledCell render_time_cell(const std::optional<fs::FileTime>& time, text::TextStyle style,
                            options::TimeFormat format, const TimeTexts& texts) {
  if (!time)
    return cell_from_str(style, "-");
  // Borrows the month names from `texts` and lasts only for this call, so the pointer can't
  // outlive them.
  TimeStyleContext context;
  switch (format) {
    case TimeFormat::DefaultFormat:
      context.locale = &texts.locale;
      context.month_width = texts.month_width;
      context.this_year = texts.this_year;
      break;
    case TimeFormat::ISOFormat:
      context.this_year = texts.this_year;
      break;
    case TimeFormat::Relative:
      // The clock is read for each relative cell, so cells of one run may be measured from
      // different seconds.
      context.now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
      break;
    case TimeFormat::LongISO:
    case TimeFormat::FullISO:
      break;
  }
  return cell_from_string(style, format_time(*time, format, context));
}

}  // namespace kiv::output
