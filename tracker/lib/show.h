// What the HTML report shows: timelines of continuous presence (by window title or by
// application) and bar charts that count samples per application, built from a stream in one
// pass, a snapshot at a time, so that the stream need not be held.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lib/data.h"
#include "lib/json.h"
#include "lib/result.h"
#include "lib/timestamp.h"

namespace pelto {

/// The label texts and sample times that timelines point into: each text kept once, however
/// many ranges carry it.
class TimelineStore {
 public:
  /// The number of the label `text`, which is kept when it is new.
  uint32_t Label(std::string_view text);
  std::string_view LabelText(uint32_t label) const { return texts_[label]; }
  /// Keeps a sample time, at an address that stays valid as long as the store.
  const Timestamp* Time(const Timestamp& time);

 private:
  std::deque<std::string> texts_;
  std::unordered_map<std::string_view, uint32_t> labels_;
  std::deque<Timestamp> times_;
};

/// One bar of a timeline: a label present from one sample time to another (Start <= End), both
/// kept by the timeline's store.
struct Range {
  std::string_view Label;
  const Timestamp* Start = nullptr;
  const Timestamp* End = nullptr;
};

/// The row names of a timeline, in the order the report shows them.
inline constexpr const char* kTimelineRows[] = {"Active", "Visible", "All"};

/// Bars of continuous presence between the first and the last snapshot of a stream.
struct Timeline {
  Timestamp Start;  ///< The first snapshot's time.
  Timestamp End;    ///< The last snapshot's time.
  /// Always exactly the rows "Active", "Visible" and "All"; each in the order its ranges began.
  std::map<std::string, std::vector<Range>> Rows;
  /// What the ranges point into.
  std::shared_ptr<const TimelineStore> store;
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

/// The windows of one snapshot by ID; of several with one ID the last is found.
class WindowIndex {
 public:
  void Fill(const std::vector<Window>& windows);
  /// The position in the snapshot's windows of the one with `id`, or -1.
  int64_t Find(int64_t id) const;

 private:
  struct Slot {
    int64_t id = 0;
    size_t position = 0;  // one more than the window's position; 0 for an empty slot
  };
  std::vector<Slot> slots_;
  size_t shift_ = 64;
};

/// Where a snapshot's active window and each of its visible IDs stand in its windows (-1:
/// none), found once for all the builders of the report.
struct WindowPositions {
  void Fill(const Snapshot& snapshot, const WindowIndex& index);
  int64_t active = -1;
  std::vector<int64_t> visible;
};

/// Builds one timeline a snapshot at a time, from the labels of the snapshot's windows.
class TimelineBuilder {
 public:
  explicit TimelineBuilder(std::shared_ptr<TimelineStore> store);
  /// `time` is the snapshot's time as kept by the store, `labels[i]` the label of its window i,
  /// `missing` the label of a visible ID that no window has.
  void Add(const Timestamp* time, const WindowPositions& at, std::span<const uint32_t> labels,
           uint32_t missing);
  /// The timeline; none when no snapshot was added.
  std::optional<Timeline> Take();

 private:
  // One row of presence (visible or all): only the previous snapshot's ranges can continue,
  // each under its label.
  class PresenceRow {
   public:
    void Begin(const Timestamp* time);
    void Add(uint32_t label, const TimelineStore& store);
    std::vector<Range> ranges;

   private:
    // Where a label stood in one snapshot: the range stored under it and the snapshot's number.
    struct Entry {
      uint64_t snapshot = 0;
      size_t range = 0;
    };
    // By label: the entries of the snapshot being added and of the one before; an entry of
    // an older snapshot counts as none, so nothing needs clearing between snapshots.
    std::vector<Entry> last_, previous_;
    std::vector<uint32_t> added_;  // the labels added for the snapshot being added
    uint64_t snapshot_ = 0;
    const Timestamp* now_ = nullptr;
  };

  std::shared_ptr<TimelineStore> store_;
  const Timestamp* first_ = nullptr;
  const Timestamp* last_ = nullptr;
  std::vector<Range> active_;
  std::optional<uint32_t> last_active_;  // the label of the last range of active_, while open
  PresenceRow visible_, all_;
};

/// Counts the samples of the three charts a snapshot at a time.
class AggTimeBuilder {
 public:
  /// `labels[i]` is the label of window i, `missing` the label of a visible ID without one.
  void Add(const WindowPositions& at, std::span<const uint32_t> labels, uint32_t missing);
  AggTime Take(const TimelineStore& store);

 private:
  void Count(std::vector<int64_t>& counts, uint32_t label);
  std::vector<int64_t> active_, visible_, all_;  // by label
};

/// The three timelines rows of `stream` under `label`; nullopt when it has no snapshots.
std::optional<Timeline> NewTimeline(const Stream& stream, const labelFunc& label);

/// The three charts of `stream`, counting each window sample once under its label.
AggTime NewAggTime(const Stream& stream, const labelFunc& label);

/// Builds everything the report shows, from snapshots handed to it one by one.
class StatsBuilder : public SnapshotSink {
 public:
  StatsBuilder();
  Result<void> Restart() override;
  Result<void> Add(Snapshot& snapshot) override;
  /// Adds a snapshot that stays as it is.
  void Include(const Snapshot& snapshot);
  statsPage Take();

 private:
  void Reset();

  std::shared_ptr<TimelineStore> store_;
  TimelineBuilder fine_, coarse_;
  AggTimeBuilder agg_;
  WindowIndex index_;
  WindowPositions at_;
  // The labels of the previous snapshot's windows, by position: most windows keep their
  // titles from one sample to the next, and are then not classified again.
  std::vector<std::string> names_;
  std::vector<uint32_t> fine_labels_, coarse_labels_;
  uint32_t empty_ = 0, nil_ = 0;
};

/// Everything the report needs from `stream`.
statsPage NewStatsPage(const Stream& stream);

/// Writes the report page of `stream` on `out`. Fails only when writing fails; what was written
/// stays written.
Result<void> Stats(const Stream& stream, std::ostream& out);

}  // namespace pelto
