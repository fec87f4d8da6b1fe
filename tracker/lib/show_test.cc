/*
 * Builds small streams by hand and checks the timelines, charts and labels made from them. T and
 * Snap turn small sample numbers into timestamps and snapshots, and Minute turns them back, so
 * expected ranges can be written as plain numbers. Both Show overloads put ranges into the same
 * text form, which is what the timeline tests compare. The chart tests look at counts, order and
 * the cut at the limit, and the last test at a failing output stream.
 */
#include "lib/show.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

namespace pelto {
namespace {

// Sample time n: n minutes after a fixed moment, in UTC.
Timestamp T(int n) {
  Timestamp t;
  // 60 seconds a step, so that Minute can divide back to n; T(2) is 1457000120.
  t.unix_seconds = 1457000000 + 60 * n;
  return t;
}

// `active` and the entries of `visible` are window IDs. The cases pass 0 as `active` for no active
// window, since no window here has that ID.
Snapshot Snap(int n, std::vector<Window> windows, int64_t active, std::vector<int64_t> visible) {
  Snapshot s;
  s.Time = T(n);
  s.Windows = std::move(windows);
  s.Active = active;
  s.Visible = std::move(visible);
  return s;
}

// An expected range: its label and the numbers of its first and last sample time.
struct Want {
  std::string label;
  int start, end;
};

Want R(std::string label, int start, int end) {
  return Want{std::move(label), start, end};
}

int Minute(const Timestamp* t) {
  return static_cast<int>((t->unix_seconds - 1457000000) / 60);
}

std::string Show(const std::vector<Range>& ranges) {
  std::string out;
  for (const Range& r : ranges) {
    // Must match the form written by the other overload, or equal ranges would compare as
    // different.
    out += "\"" + std::string(r.Label) + "\" " + std::to_string(Minute(r.Start)) + ".." +
           std::to_string(Minute(r.End)) + "; ";
  }
  return out;
}

std::string Show(const std::vector<Want>& ranges) {
  std::string out;
  for (const Want& r : ranges)
    out += "\"" + r.label + "\" " + std::to_string(r.start) + ".." + std::to_string(r.end) + "; ";
  return out;
}

TEST(Timeline, RangesOfEachRow) {
  const Window a{.ID = 1, .Name = "A"};
  const Window b{.ID = 2, .Name = "B"};
  const Window c{.ID = 3, .Name = "C"};
  // In the case with equal labels, windows 1 and 7 are both A at sample 1 and start two ranges.
  // Sample 2 goes on with the second alone, and sample 3, showing C, ends it there: A 1..1, A
  // 1..3, C 3..3.
  struct Case {
    const char* what;
    std::vector<Snapshot> snapshots;
    // The rows end differently: without an active window the active range keeps its old end, while
    // a label leaving the other rows is still extended once.
    std::vector<Want> active, visible, all;
  } cases[] = {
      {"active label gives way and comes back",
       {Snap(1, {a, b}, 1, {}), Snap(2, {a, b}, 2, {}), Snap(3, {a, b}, 1, {})},
       {R("A", 1, 2), R("B", 2, 3), R("A", 3, 3)},
       {},
       {R("A", 1, 3), R("B", 1, 3)}},
      {"active window missing in between ends its range at its own last sample",
       {Snap(1, {a}, 1, {1}), Snap(2, {a}, 9, {1}), Snap(3, {a}, 1, {1})},
       {R("A", 1, 1), R("A", 3, 3)},
       {R("A", 1, 3)},
       {R("A", 1, 3)}},
      {"active label kept over several samples",
       {Snap(1, {a}, 1, {}), Snap(2, {a}, 1, {}), Snap(3, {a}, 1, {})},
       {R("A", 1, 3)},
       {},
       {R("A", 1, 3)}},
      {"visible label gone runs to the first sample without it",
       {Snap(1, {a, b}, 0, {1, 2}), Snap(2, {a, b}, 0, {1, 2}), Snap(3, {a, b}, 0, {2})},
       {},
       {R("A", 1, 3), R("B", 1, 3)},
       {R("A", 1, 3), R("B", 1, 3)}},
      {"a gap starts a new range",
       {Snap(1, {a}, 0, {1}), Snap(2, {b}, 0, {2}), Snap(3, {a}, 0, {1})},
       {},
       {R("A", 1, 2), R("B", 2, 3), R("A", 3, 3)},
       {R("A", 1, 2), R("B", 2, 3), R("A", 3, 3)}},
      {"equal labels new in one sample each start a range; only the last goes on",
       {Snap(1, {a, {.ID = 7, .Name = "A"}}, 0, {1, 7}), Snap(2, {a}, 0, {1}),
        Snap(3, {c}, 0, {3})},
       {},
       {R("A", 1, 1), R("A", 1, 3), R("C", 3, 3)},
       {R("A", 1, 1), R("A", 1, 3), R("C", 3, 3)}},
      {"an ID listed twice as visible continues one range",
       {Snap(1, {a}, 0, {1, 1}), Snap(2, {a}, 0, {1, 1})},
       {},
       {R("A", 1, 1), R("A", 1, 2)},
       {R("A", 1, 2)}},
      {"a visible ID without a window is labelled with the empty text",
       {Snap(1, {a}, 0, {42}), Snap(2, {a}, 0, {42, 1})},
       {},
       {R("", 1, 2), R("A", 2, 2)},
       {R("A", 1, 2)}},
      {"of two windows with one ID the last is found",
       {Snap(1, {a, {.ID = 1, .Name = "other"}}, 1, {1})},
       {R("other", 1, 1)},
       {R("other", 1, 1)},
       {R("A", 1, 1), R("other", 1, 1)}},
      {"one snapshot", {Snap(5, {a}, 1, {1})}, {R("A", 5, 5)}, {R("A", 5, 5)}, {R("A", 5, 5)}},
  };
  for (const Case& c : cases) {
    Stream stream;
    stream.Snapshots = c.snapshots;
    std::optional<Timeline> got = NewTimeline(stream, fineLabel);
    ASSERT_TRUE(got.has_value()) << c.what;
    EXPECT_EQ(got->Start, c.snapshots.front().Time) << c.what;
    EXPECT_EQ(got->End, c.snapshots.back().Time) << c.what;
    // Checked before the rows are read, because operator[] would add a missing row and hide its
    // absence.
    EXPECT_THAT(got->Rows, ::testing::SizeIs(3)) << c.what;
    EXPECT_EQ(Show(got->Rows["Active"]), Show(c.active)) << c.what;
    EXPECT_EQ(Show(got->Rows["Visible"]), Show(c.visible)) << c.what;
    EXPECT_EQ(Show(got->Rows["All"]), Show(c.all)) << c.what;
  }
}

TEST(Timeline, NoneForAStreamWithoutSnapshots) {
  EXPECT_FALSE(NewTimeline(Stream{}, fineLabel).has_value());
  EXPECT_FALSE(NewTimeline(Stream{}, appID).has_value());
}

TEST(Timeline, CoarseLabelsJoinTheWindowsOfOneApplication) {
  Stream stream;
  stream.Snapshots = {
      Snap(1, {{.ID = 1, .Name = "a.txt - Editor"}}, 1, {1}),
      Snap(2, {{.ID = 2, .Name = "b.txt - Editor"}}, 2, {2}),
      Snap(3, {{.ID = 3, .Name = "Inbox - Mail"}}, 3, {3}),
  };
  std::optional<Timeline> got = NewTimeline(stream, appID);
  ASSERT_TRUE(got.has_value());
  // No window lasts more than one sample here; Editor goes on because the label stays the same,
  // and ends at 3 where Mail takes over.
  EXPECT_EQ(Show(got->Rows["Active"]), Show(std::vector{R("Editor", 1, 3), R("Mail", 3, 3)}));
  EXPECT_EQ(Show(got->Rows["Visible"]), Show(std::vector{R("Editor", 1, 3), R("Mail", 3, 3)}));
}

TEST(AppId, LabelsByApplication) {
  // The plain title and the lone separator come back whole, spaces included, while "report - "
  // loses its trailing separator.
  struct Case {
    std::string name, want;
  } cases[] = {
      {"notes.txt - Editor", "Editor"},
      {"Inbox - mail.example - Google Chrome", "Google Chrome"},
      {"Slack - general - Team", "Slack"},
      {"  plain title  ", "  plain title  "},
      {"report - ", "report"},
      {" - ", " - "},
      {"", ""},
  };
  for (const Case& c : cases) {
    Window w{.ID = 1, .Name = c.name};
    EXPECT_EQ(appID(&w), c.want) << c.name;
  }
  EXPECT_EQ(appID(nullptr), "(nil)");
}

TEST(AggTime, CountsSamplesPerLabel) {
  Stream stream;
  stream.Snapshots = {
      Snap(1,
           {{.ID = 1, .Name = "a - Editor"},
            {.ID = 2, .Name = "b - Editor"},
            {.ID = 3, .Name = "x - Mail"}},
           1, {1, 2, 99}),
      Snap(2, {{.ID = 3, .Name = "x - Mail"}}, 77, {3, 3}),
  };
  AggTime got = NewAggTime(stream, appID);
  ASSERT_EQ(got.Charts.size(), 3u);
  // The first snapshot has window 1 active; in the second, ID 77 has no window and adds nothing.
  const std::map<std::string, int64_t> active = {{"Editor", 1}};
  // Windows 1 and 2 both count for Editor, 99 has no window and falls under "(nil)", and ID 3
  // listed twice counts twice.
  const std::map<std::string, int64_t> visible = {{"Editor", 2}, {"(nil)", 1}, {"Mail", 2}};
  const std::map<std::string, int64_t> all = {{"Editor", 2}, {"Mail", 2}};
  EXPECT_EQ(got.Charts[0].Series, active);
  EXPECT_EQ(got.Charts[1].Series, visible);
  EXPECT_EQ(got.Charts[2].Series, all);
}

TEST(AggTime, NamesItsThreeCharts) {
  AggTime got = NewAggTime(Stream{}, appID);
  struct Want {
    const char* id;
    const char* title;
  } want[] = {
      {"Active", "Top 30 active applications by time (multiplied by window count)"},
      {"Visible", "Top 30 visible applications by time (multiplied by window count)"},
      {"All", "Top 30 open applications by time (multiplied by window count)"},
  };
  // The charts exist even for an empty stream, just without bars. The loop below indexes all
  // three, so a wrong size must stop the test.
  ASSERT_EQ(got.Charts.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(got.Charts[i].ID, want[i].id);
    EXPECT_EQ(got.Charts[i].Title, want[i].title);
    EXPECT_EQ(got.Charts[i].XLabel, "App");
    EXPECT_EQ(got.Charts[i].YLabel, "Samples");
    EXPECT_THAT(got.Charts[i].OrderedBars(), ::testing::IsEmpty());
  }
}

TEST(BarChart, PlusAddsToAnAbsentLabelFromZero) {
  BarChart chart;
  chart.Plus("a", 2);
  chart.Plus("a", 3);
  // A negative amount is stored as it is; no floor at 0 applies.
  chart.Plus("b", -1);
  EXPECT_EQ(chart.Series, (std::map<std::string, int64_t>{{"a", 5}, {"b", -1}}));
}

TEST(BarChart, OrderedBarsShowsTheTopThirtyByDescendingCount) {
  BarChart chart;
  // Counts 101 to 129, all above the ties and the smallest. That makes 32 labels for 30 bars, so
  // one tie and the smallest fall away.
  for (int i = 1; i <= 29; ++i)
    chart.Plus("label" + std::to_string(i), 100 + i);
  chart.Plus("tie-a", 5);  // one of the two ties at the cut stays
  chart.Plus("tie-b", 5);
  chart.Plus("smallest", 1);

  std::vector<Bar> bars = chart.OrderedBars();
  ASSERT_EQ(bars.size(), 30u);
  // The highest count comes first: i = 0 is label29 with 129, i = 28 is label1 with 101.
  for (int i = 0; i < 29; ++i)
    EXPECT_EQ(bars[i], (Bar{.Label = "label" + std::to_string(29 - i), .Count = 129 - i}));
  EXPECT_THAT(bars[29].Label, ::testing::AnyOf("tie-a", "tie-b"));
  EXPECT_EQ(bars[29].Count, 5);

  // Fewer labels than the limit: nothing is cut or padded.
  BarChart few;
  few.Plus("one", 1);
  few.Plus("three", 3);
  few.Plus("two", 2);
  EXPECT_EQ(few.OrderedBars(), (std::vector<Bar>{{"three", 3}, {"two", 2}, {"one", 1}}));
}

TEST(Stats, ReportsAFailedWrite) {
  // This Linux device opens normally and refuses every write for lack of space, so the error shows
  // once Stats flushes.
  std::ofstream full("/dev/full");
  ASSERT_TRUE(full.is_open());
  Result<void> got = Stats(Stream{}, full);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message, "write report: the output stream failed");
}

}  // namespace
}  // namespace pelto
