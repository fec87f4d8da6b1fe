/*
 * Renders whole report pages and single times to text and checks that text. Snapshots go through
 * NewStatsPage into RenderStatsPage, and the tests count script tags, labels and calls in the
 * result. That covers time conversion across zones, the encoding of window titles inside scripts,
 * and the page of a stream without snapshots.
 */
#include "lib/show_page.h"

#include <gtest/gtest.h>

namespace pelto {
namespace {

Timestamp At(int64_t unix_seconds, int32_t nanoseconds, int32_t offset) {
  Timestamp t;
  t.unix_seconds = unix_seconds;
  t.nanoseconds = nanoseconds;
  t.offset = offset;
  // Offset 0 stands for UTC here; every other offset becomes a fixed zone without an abbreviation.
  t.zone = offset == 0 ? Timestamp::Zone::Utc : Timestamp::Zone::Fixed;
  t.abbreviation = offset == 0 ? "UTC" : "";
  return t;
}

size_t Count(std::string_view haystack, std::string_view needle) {
  size_t n = 0;
  // Searching resumes one character on, so overlapping matches would count too.
  for (size_t at = haystack.find(needle); at != std::string_view::npos;
       at = haystack.find(needle, at + 1))
    ++n;
  return n;
}

TEST(TimeToJs, CivilFieldsInTheTimesOwnZone) {
  // 09:05:07 on 3 March 2016 gives month 2 and single digits without padding.
  struct Case {
    Timestamp t;
    const char* want;
  } cases[] = {
      {At(1456995907, 0, 0), "new Date(2016, 2, 3, 9, 5, 7)"},
      // The fraction is dropped, not rounded.
      {At(1456995907, 999999999, 0), "new Date(2016, 2, 3, 9, 5, 7)"},
      // 2016-12-31T22:30:00Z is already January in a zone two hours east.
      {At(1483223400, 0, 2 * 3600), "new Date(2017, 0, 1, 0, 30, 0)"},
      {At(1483223400, 0, -5 * 3600), "new Date(2016, 11, 31, 17, 30, 0)"},
      {Timestamp{}, "new Date(1, 0, 1, 0, 0, 0)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(timeToJS(c.t), c.want) << c.t.unix_seconds;
}

TEST(StatsPage, LabelsCannotLeaveTheirScripts) {
  // Holds what could end a string or a script: a quote, a backslash, script tags, a newline and
  // the separators U+2028 and U+2029.
  const std::string hostile =
      "a\"b\\c</script><script>alert(1)</script>&\n\xE2\x80\xA8\xE2\x80\xA9";
  Stream stream;
  Snapshot s;
  s.Time = At(1456995907, 0, 0);
  s.Windows = {{.ID = 1, .Name = hostile}};
  s.Active = 1;
  s.Visible = {1};
  stream.Snapshots = {s};
  std::string page = RenderStatsPage(NewStatsPage(stream));

  // The loader, the load call, two timelines and three bar charts: nothing more opens or closes.
  EXPECT_EQ(Count(page, "<script"), 7u);
  EXPECT_EQ(Count(page, "</script>"), 7u);
  // Three rows in each timeline and one bar in each chart, all under the one title.
  EXPECT_EQ(Count(page, "alert"), 9u);
  EXPECT_EQ(Count(page, "\xE2\x80\xA8"), 0u);
  EXPECT_NE(page.find(R"(["Active", "a\"b\\c\u003c/script\u003e\u003cscript\u003ealert(1))"
                      R"(\u003c/script\u003e\u0026\n\u2028\u2029", new Date(2016, 2, 3, 9, 5, 7),)"
                      R"( new Date(2016, 2, 3, 9, 5, 7)],)"),
            std::string::npos)
      << page;
}

TEST(StatsPage, WithoutSnapshotsHasNoTimelineScripts) {
  std::string page = RenderStatsPage(NewStatsPage(Stream{}));
  EXPECT_EQ(Count(page, "drawChartCoarse"), 0u);
  EXPECT_EQ(Count(page, "drawChartFine"), 0u);
  // Two fewer than with snapshots: the loader, the load call and three bar charts, which are
  // written even when they have no bars.
  EXPECT_EQ(Count(page, "<script"), 5u);
  for (const char* id : {"Active", "Visible", "All"}) {
    std::string call = std::string("google.charts.setOnLoadCallback(drawBarChart") + id + ");";
    EXPECT_EQ(Count(page, call), 1u) << id;
    EXPECT_EQ(Count(page, std::string("<div id=\"bar_chart_") + id + "\"></div>"), 1u) << id;
  }
  EXPECT_NE(page.find(std::string("src=\"") + std::string(kChartsLoaderUrl) + "\""),
            std::string::npos);
}

}  // namespace
}  // namespace pelto
