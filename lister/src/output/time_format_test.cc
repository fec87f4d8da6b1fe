// Time styles around the year boundary and a daylight-saving change, relative ages at the
// edges of their units, the calendar at its ends, and month names from real locales.
#include "output/time_format.h"

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fs/testing.h"
#include "output/testing.h"

namespace kiv::output {
namespace {

using namespace std::chrono;
using options::TimeFormat;
using testing::ScopedEnv;

fs::FileTime at(year_month_day date, hours h = hours(0), minutes m = minutes(0),
                seconds s = seconds(0), std::uint32_t nanoseconds = 0) {
  return {sys_days(date) + h + m + s, nanoseconds};
}

const TimeLocale& english_names() {
  static const TimeLocale names = TimeLocale::english();
  return names;
}

TimeStyleContext context_in(int year, const TimeLocale& locale = english_names()) {
  TimeStyleContext context;
  context.this_year = year;
  context.locale = &locale;
  context.month_width = widest_month_name(locale);
  return context;
}

// A time, a style, and the text it must give.
struct TimeCase {
  fs::FileTime time;
  TimeFormat format;
  std::string text;
};

TEST(FormatTime, EveryStyleAroundTheYearBoundary) {
  // One hour east of UTC all year: 23:30 UTC on the last day of 2023 is already 2024 here.
  const ScopedEnv zone{{"TZ", "XXX-1"}};
  const TimeStyleContext in_2024 = context_in(2024);
  const TimeCase cases[] = {
      {at(2024y / March / 5, 13h, 7min), TimeFormat::DefaultFormat, " 5 Mar 14:07"},
      {at(2024y / March / 15, 13h, 7min), TimeFormat::DefaultFormat, "15 Mar 14:07"},
      {at(2023y / March / 5, 13h, 7min), TimeFormat::DefaultFormat, " 5 Mar  2023"},
      {at(2023y / December / 31, 23h, 30min), TimeFormat::DefaultFormat, " 1 Jan 00:30"},
      {at(2023y / December / 31, 22h, 30min), TimeFormat::DefaultFormat, "31 Dec  2023"},
      {at(2024y / December / 31, 23h, 30min), TimeFormat::DefaultFormat, " 1 Jan  2025"},
      {at(2023y / December / 31, 23h, 30min), TimeFormat::ISOFormat, "01-01 00:30"},
      {at(2023y / December / 31, 22h, 30min), TimeFormat::ISOFormat, "2023-12-31"},
      {at(2024y / July / 4, 8h, 9min), TimeFormat::ISOFormat, "07-04 09:09"},
      {at(2023y / December / 31, 22h, 30min), TimeFormat::LongISO, "2023-12-31 23:30"},
      {at(2023y / December / 31, 23h, 30min), TimeFormat::LongISO, "2024-01-01 00:30"},
      {at(2024y / March / 5, 13h, 7min, 9s, 5), TimeFormat::FullISO,
       "2024-03-05 14:07:09.000000005 +0100"},
      {at(1999y / December / 31, 23h, 59min, 59s, 999999999), TimeFormat::FullISO,
       "2000-01-01 00:59:59.999999999 +0100"},
      {at(1969y / December / 31, 22h, 59min, 59s), TimeFormat::LongISO, "1969-12-31 23:59"},
      {at(1900y / February / 28, 23h), TimeFormat::LongISO, "1900-03-01 00:00"},
      {at(2000y / February / 28, 23h), TimeFormat::LongISO, "2000-02-29 00:00"},
      {at(0y / January / 1), TimeFormat::LongISO, "0000-01-01 01:00"},
      {at(12345y / June / 1), TimeFormat::DefaultFormat, " 1 Jun  12345"},
  };
  for (const TimeCase& c : cases) {
    EXPECT_EQ(c.text, format_time(c.time, c.format, in_2024))
        << c.time.seconds.time_since_epoch().count() << " " << static_cast<int>(c.format);
  }
}

TEST(FormatTime, EachTimeTakesTheOffsetInForceAtThatTime) {
  // Central European time: +0100 in winter, +0200 from the last Sunday of March at 01:00 UTC
  // to the last Sunday of October at 01:00 UTC.
  const ScopedEnv zone{{"TZ", "CET-1CEST,M3.5.0,M10.5.0/3"}};
  const TimeStyleContext in_2024 = context_in(2024);
  const TimeCase cases[] = {
      {at(2024y / January / 15, 12h), TimeFormat::FullISO, "2024-01-15 13:00:00.000000000 +0100"},
      {at(2024y / July / 1, 12h), TimeFormat::FullISO, "2024-07-01 14:00:00.000000000 +0200"},
      {at(2024y / July / 1, 12h), TimeFormat::DefaultFormat, " 1 Jul 14:00"},
      {at(2024y / July / 1, 12h), TimeFormat::LongISO, "2024-07-01 14:00"},
      // Either side of the spring change: the clock jumps from 02:00 to 03:00.
      {at(2024y / March / 31, 0h, 59min, 59s), TimeFormat::FullISO,
       "2024-03-31 01:59:59.000000000 +0100"},
      {at(2024y / March / 31, 1h), TimeFormat::FullISO, "2024-03-31 03:00:00.000000000 +0200"},
      // Either side of the autumn change: 02:00 to 03:00 local happens twice.
      {at(2024y / October / 27, 0h, 59min, 59s), TimeFormat::FullISO,
       "2024-10-27 02:59:59.000000000 +0200"},
      {at(2024y / October / 27, 1h), TimeFormat::FullISO, "2024-10-27 02:00:00.000000000 +0100"},
  };
  for (const TimeCase& c : cases)
    EXPECT_EQ(c.text, format_time(c.time, c.format, in_2024));

  // A zone west of UTC writes a negative offset.
  const ScopedEnv west{{"TZ", "EST5EDT,M3.2.0,M11.1.0"}};
  EXPECT_EQ("2024-01-15 07:00:00.000000000 -0500",
            format_time(at(2024y / January / 15, 12h), TimeFormat::FullISO, in_2024));
  EXPECT_EQ("2024-07-01 08:00:00.000000000 -0400",
            format_time(at(2024y / July / 1, 12h), TimeFormat::FullISO, in_2024));
}

// A zone of three offsets: +1:00, then +2:00 from a second that is not on any hour, then
// back to +1:00 at the start of a UTC day. Counts what it is asked.
constexpr std::int64_t kSpring = 1711846800 + 17;  // 2024-03-31 01:00:17 UTC
constexpr std::int64_t kAutumn = 1729987200;       // 2024-10-27 00:00:00 UTC
std::int32_t offset_of_three(std::int64_t seconds) {
  return seconds >= kSpring && seconds < kAutumn ? 7200 : 3600;
}
int zone_questions = 0;
std::int32_t three_offsets(std::int64_t seconds) {
  ++zone_questions;
  return offset_of_three(seconds);
}

TEST(DayOffsets, TheOffsetChangesAtItsOwnSecondAndIsAskedOncePerDay) {
  DayOffsets offsets(&three_offsets);
  const std::vector<std::pair<std::int64_t, std::int32_t>> cases = {
      {kSpring - 86400, 3600},
      {kSpring - 1, 3600},
      {kSpring, 7200},
      {kSpring + 1, 7200},
      {kSpring + 86400, 7200},
      {kAutumn - 1, 7200},
      {kAutumn, 3600},
      {kAutumn + 5, 3600},
      {0, 3600},
      {-1, 3600},
      {-86400 * 400, 3600},
      {kSpring - 17, 3600},
  };
  for (const auto& [seconds, offset] : cases)
    EXPECT_EQ(offset, offsets.at(seconds)) << seconds;
  // Every second of a day already met is answered without asking again.
  zone_questions = 0;
  for (std::int64_t second = kSpring - 3600; second < kSpring + 3600; ++second)
    ASSERT_EQ(offset_of_three(second), offsets.at(second)) << second;
  EXPECT_EQ(0, zone_questions);
}

TEST(FormatTime, TheCalendarsEndsPlusAnOffsetDoNotWrap) {
  const fs::FileTime last = at(year::max() / December / 31, 23h, 59min, 59s, 999999999);
  const fs::FileTime first = at(year::min() / January / 1);
  const TimeStyleContext in_2024 = context_in(2024);
  {
    const ScopedEnv zone{{"TZ", "XXX-14"}};
    EXPECT_EQ("32768-01-01 13:59:59.999999999 +1400",
              format_time(last, TimeFormat::FullISO, in_2024));
    EXPECT_EQ(" 1 Jan  32768", format_time(last, TimeFormat::DefaultFormat, in_2024));
  }
  {
    const ScopedEnv zone{{"TZ", "XXX12"}};
    EXPECT_EQ("-32768-12-31 12:00:00.000000000 -1200",
              format_time(first, TimeFormat::FullISO, in_2024));
  }
  // An offset no zone has is clamped, so "%z" keeps its four digits.
  const LocalTime far = local_time_at_offset(at(2024y / January / 1), 1'000'000'000);
  EXPECT_EQ(99 * 3600 + 59 * 60, far.utc_offset);
}

TEST(RelativeAge, UnitsAtTheirEdges) {
  const sys_seconds now = sys_days(2024y / June / 1) + 12h;
  struct Case {
    std::int64_t elapsed;
    std::string text;
  };
  const Case cases[] = {
      {-86400, "now"},
      {-1, "now"},
      {0, "now"},
      {1, "1 second"},
      {59, "59 seconds"},
      {60, "1 minute"},
      {119, "1 minute"},
      {120, "2 minutes"},
      {3599, "59 minutes"},
      {3600, "1 hour"},
      {86399, "23 hours"},
      {86400, "1 day"},
      {604799, "6 days"},
      {604800, "1 week"},
      {2628002, "4 weeks"},
      {2628003, "1 month"},
      {31536035, "11 months"},
      {31536036, "1 year"},
      {2 * 31536036, "2 years"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.text, relative_age(now - seconds(c.elapsed), now)) << c.elapsed;

  // Nanoseconds are ignored: a time later in the current second is "now".
  TimeStyleContext context;
  context.now = now;
  EXPECT_EQ("now", format_time(fs::FileTime{now, 999999999}, TimeFormat::Relative, context));
}

TEST(RenderTimeCell, MissingTimeIsADashInTheGivenStyle) {
  const text::TextStyle date{.foreground = text::ColourKind::Blue};
  const StyledCell cell = render_time_cell(std::nullopt, date, TimeFormat::DefaultFormat, {});
  ASSERT_EQ(1u, cell.pieces().size());
  EXPECT_EQ(text::StyledText(date, "-"), cell.pieces()[0]);
  EXPECT_EQ(1u, cell.width());

  const ScopedEnv zone{{"TZ", "UTC0"}};
  const StyledCell iso =
      render_time_cell(at(2001y / February / 3, 4h, 5min), date, TimeFormat::LongISO, {});
  EXPECT_EQ(text::StyledText(date, "2001-02-03 04:05"), iso.pieces().at(0));
  EXPECT_EQ(16u, iso.width());

  // The default style takes the run's month names, their width and year.
  TimeTexts texts;
  texts.locale.short_months[1] = "f\u00e9v.";
  texts.month_width = 5;
  texts.this_year = 2001;
  const auto feb3 = at(2001y / February / 3, 4h, 5min);
  EXPECT_EQ(" 3 f\u00e9v.  04:05",
            render_time_cell(feb3, date, TimeFormat::DefaultFormat, texts).pieces().at(0).text());
  texts.this_year = 2002;
  EXPECT_EQ(" 3 f\u00e9v.   2001",
            render_time_cell(feb3, date, TimeFormat::DefaultFormat, texts).pieces().at(0).text());
}

TEST(TimeLocale, NamesComeFromTheLocaleNamed) {
  const std::string locales = testing::test_locale_dir("fr_FR", "UTF-8");
  testing::test_locale_dir("de_DE", "ISO-8859-1");
  const auto path = testing::locale_path(locales);
  {
    // French abbreviations run from "mai" (3 columns) to "janv." (5): every month is padded
    // to 5, so times and years line up.
    const TimeLocale names = read_time_locale(testing::locale_names("fr_FR.UTF-8"));
    EXPECT_EQ("janv.", names.short_months[0]);
    EXPECT_EQ("f\u00e9vr.", names.short_months[1]);
    EXPECT_EQ("mai", names.short_months[4]);
    EXPECT_EQ("ao\u00fbt", names.short_months[7]);
    EXPECT_EQ("janvier", names.long_months[0]);
    EXPECT_EQ("dim.", names.short_days[0]);
    EXPECT_EQ("samedi", names.long_days[6]);
    EXPECT_EQ(5u, widest_month_name(names));

    const ScopedEnv zone{{"TZ", "UTC0"}};
    const TimeStyleContext in_2024 = context_in(2024, names);
    EXPECT_EQ(" 5 mai   14:07",
              format_time(at(2024y / May / 5, 14h, 7min), TimeFormat::DefaultFormat, in_2024));
    EXPECT_EQ(" 5 janv. 14:07",
              format_time(at(2024y / January / 5, 14h, 7min), TimeFormat::DefaultFormat, in_2024));
    EXPECT_EQ("15 ao\u00fbt   2023",
              format_time(at(2023y / August / 15), TimeFormat::DefaultFormat, in_2024));
  }
  {
    // Names of a locale in another character set are converted to UTF-8.
    const TimeLocale names = read_time_locale(testing::locale_names("de_DE.ISO-8859-1"));
    EXPECT_EQ("M\u00e4r", names.short_months[2]);
    EXPECT_EQ("M\u00e4rz", names.long_months[2]);
    EXPECT_EQ(3u, widest_month_name(names));
  }
  {
    // LC_ALL wins over LANG.
    EXPECT_EQ(TimeLocale::english(),
              read_time_locale(testing::locale_names("fr_FR.UTF-8", "POSIX")));
  }
  {
    // A locale that is not installed gives the English names.
    const TimeLocale names = read_time_locale(testing::locale_names("xx_YY.UTF-8"));
    EXPECT_EQ(TimeLocale::english(), names);
    EXPECT_EQ(3u, widest_month_name(names));
  }
}

TEST(TimeTexts, TheLocalesNamesTheirWidthAndTheCurrentYear) {
  const std::string locales = testing::test_locale_dir("fr_FR", "UTF-8");
  const auto path = testing::locale_path(locales);
  const ScopedEnv zone{{"TZ", "UTC0"}};
  const TimeTexts texts = read_time_texts(testing::locale_names("fr_FR.UTF-8"));
  EXPECT_EQ("janv.", texts.locale.short_months[0]);
  EXPECT_EQ(5u, texts.month_width);
  EXPECT_EQ(static_cast<int>(year_month_day(floor<days>(system_clock::now())).year()),
            texts.this_year);
}

}  // namespace
}  // namespace kiv::output
