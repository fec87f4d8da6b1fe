// File times as the details table writes them: the default style with the locale's month
// names, three ISO-like styles and a relative age, each time in the local zone with the
// offset in force at that time.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "fs/metadata.h"
#include "options/locale.h"
#include "options/records.h"
#include "output/cell.h"

namespace kiv::output {

/// The locale's month and day names as UTF-8 (months from January, days from Sunday).
struct TimeLocale {
  std::array<std::string, 12> short_months;
  std::array<std::string, 12> long_months;
  std::array<std::string, 7> short_days;
  std::array<std::string, 7> long_days;

  /// The English names, for when the locale cannot be read.
  static TimeLocale english();
  bool operator==(const TimeLocale&) const = default;
};

/// The names of the locale that `locale` names (see `LocaleTexts`), or the English ones when
/// no locale can be made from it.
TimeLocale read_time_locale(const options::LocaleNames& locale);

/// The widest display width among the twelve abbreviated month names.
std::size_t widest_month_name(const TimeLocale& locale);

/// What the time columns of a run read besides each file's time: the locale's names, the
/// width the abbreviated month names are padded to, and the current local year.
struct TimeTexts {
  TimeLocale locale = TimeLocale::english();
  std::size_t month_width = 3;
  std::int64_t this_year = 0;
};

/// The texts as they are now: the names of the locale that `locale` names
/// (`read_time_locale`), the widest of its abbreviated month names and the current year on
/// the local clock.
TimeTexts read_time_texts(const options::LocaleNames& locale);

/// A time on the local wall clock.
struct LocalTime {
  std::int64_t year = 1970;  ///< wide enough that no time plus offset wraps
  unsigned month = 1;        ///< 1 to 12
  unsigned day = 1;          ///< 1 to 31
  unsigned hour = 0;
  unsigned minute = 0;
  unsigned second = 0;
  std::uint32_t nanoseconds = 0;
  std::int32_t utc_offset = 0;  ///< seconds east of UTC in force at this time
  bool operator==(const LocalTime&) const = default;
};

/// Seconds east of UTC of the local zone (TZ, else the system's configuration) at `seconds`
/// since the epoch; 0 when the system cannot tell. Asked of the system a few times per UTC
/// day met (`DayOffsets`), on each thread, not once per file.
std::int32_t local_utc_offset(std::int64_t seconds);

/// Forgets the offsets remembered so far, on every thread: for a process that changes its
/// zone after the first question (TZ, then tzset), which kiv itself never does.
void zone_changed();

/// The offset in force at any second, remembered per UTC day: `offset_at` (the system's
/// answer for one second) is asked at a day's first and last second and, when they differ,
/// at the seconds between until the change is found, so the second it takes effect is exact.
/// Zones change their offset at most once within a day.
class DayOffsets {
 public:
  using OffsetAt = std::int32_t (*)(std::int64_t seconds);
  explicit DayOffsets(OffsetAt offset_at) : offset_at_(offset_at) {}

  std::int32_t at(std::int64_t seconds);

 private:
  struct Day {
    std::int64_t day = INT64_MIN;
    std::int64_t change = 0;  ///< the first second of `after`
    std::int32_t before = 0;
    std::int32_t after = 0;
  };
  // A few weeks of days at once; most directories hold files of far fewer.
  static constexpr std::size_t kDays = 64;
  OffsetAt offset_at_;
  std::uint64_t zone_ = 0;  ///< the `zone_changed` count the days were found under
  std::array<Day, kDays> days_{};
};

/// `time` shifted by `utc_offset` (clamped to under 100 hours either way) and split into its
/// calendar fields.
LocalTime local_time_at_offset(const fs::FileTime& time, std::int32_t utc_offset);

/// `time` on the local wall clock: with the offset in force at that time.
LocalTime to_local_time(const fs::FileTime& time);

/// What a style reads besides the time; `render_time_cell` fills in only what its format
/// needs.
struct TimeStyleContext {
  std::int64_t this_year = 0;          ///< `DefaultFormat` and `ISOFormat`
  const TimeLocale* locale = nullptr;  ///< `DefaultFormat`
  std::size_t month_width = 0;         ///< `DefaultFormat`
  std::chrono::sys_seconds now{};      ///< `Relative`
};

/// The text of `time` in `format`:
/// - `DefaultFormat`: "%_d", the abbreviated month padded to `month_width`, and " %H:%M" in
///   `this_year` or "  %Y" in any other year;
/// - `ISOFormat`: "%m-%d %H:%M" in `this_year`, else "%Y-%m-%d";
/// - `LongISO`: "%Y-%m-%d %H:%M";
/// - `FullISO`: "%Y-%m-%d %H:%M:%S.%f %z" with the time's own offset;
/// - `Relative`: the age at `now` (see `relative_age`).
std::string format_time(const fs::FileTime& time, options::TimeFormat format,
                        const TimeStyleContext& context);

/// How long before `now` `time` was, as a count and a unit: "59 seconds", "1 minute", "4
/// weeks", "2 years"; "now" for the current second and for times in the future.
std::string relative_age(std::chrono::sys_seconds time, std::chrono::sys_seconds now);

/// The cell of a time column: the text of `time` in `format` in `style`, or "-" in `style`
/// when the file has no such time. The run's `texts` give the current year and the month
/// names; a relative age is measured from the clock.
StyledCell render_time_cell(const std::optional<fs::FileTime>& time, text::TextStyle style,
                            options::TimeFormat format, const TimeTexts& texts);

}  // namespace kiv::output
