// What the HTML report shows: timelines of continuous presence (by window title or by
// application) and bar charts that count samples per application, built from a stream.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "lib/data.h"
#include "lib/result.h"
#include "lib/timestamp.h"

namespace pelto {

/// One bar of a timeline: a label present from one sample time to another (Start <= End).
struct Range {
  std::string Label;
  Timestamp Start;
  Timestamp End;

  bool operator==(const Range&) const = default;
};

/// The row names of a timeline, in the order the report shows them.
inline constexpr const char* kTimelineRows[] = {"Active", "Visible", "All"};

/// Bars of continuous presence between the first and the last snapshot of a stream.
struct Timeline {
  Timestamp Start;  ///< The first snapshot's time.
  Timestamp End;    ///< The last snapshot's time.
  /// Always exactly the rows "Active", "Visible" and "All"; each in the order its ranges began.
  std::map<std::string, std::vector<Range>> Rows;
};

/// One entry of a chart's series.
struct Bar {
  std::string Label;
  int64_t Count = 0;

  bool operator==(const Bar&) const = default;
};

/// The number of bars a chart shows; the chart titles name it.
inline constexpr int kBarsShown = 30;

/// Sample counts per label.
struct BarChart {
  std::string ID;
  std::string YLabel;
  std::string XLabel;
  std::string Title;
  std::map<std::string, int64_t> Series;

  /// Adds `n` to the count of `label` (an absent label counts as 0).
  void Plus(const std::string& label, int64_t n);
  /// The bars by descending count, at most kBarsShown of them. Equal counts keep the order of
  /// their labels, though nothing promises which order.
  std::vector<Bar> OrderedBars() const;
};

/// The three charts "Active", "Visible" and "All", in that order.
struct AggTime {
  std::vector<BarChart> Charts;
};

/// Everything the report page shows. The timelines are absent for a stream without snapshots.
struct statsPage {
  std::optional<Timeline> Fine;    ///< Labelled by window title.
  std::optional<Timeline> Coarse;  ///< Labelled by application.
  AggTime Agg;
};

/// The label of a window in a timeline or chart; nullptr stands for a visible ID that no
/// window of its snapshot has.
using labelFunc = std::function<std::string(const Window*)>;

/// The fine label: the window's Name (empty for no window).
std::string fineLabel(const Window* window);

/// The coarse label: "(nil)" for no window, else the classified App, else the classified Title,
/// else the Name.
std::string appID(const Window* window);

/// The three timelines rows of `stream` under `label`; nullopt when it has no snapshots.
std::optional<Timeline> NewTimeline(const Stream& stream, const labelFunc& label);

/// The three charts of `stream`, counting each window sample once under its label.
AggTime NewAggTime(const Stream& stream, const labelFunc& label);

/// Everything the report needs from `stream`.
statsPage NewStatsPage(const Stream& stream);

/// Writes the report page of `stream` on `out`. Fails only when writing fails; what was written
/// stays written.
Result<void> Stats(const Stream& stream, std::ostream& out);

}  // namespace pelto
