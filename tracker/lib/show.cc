// Timelines and bar charts of the report, and writing the report page.
#include "lib/show.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

#include "lib/show_page.h"

namespace pelto {
namespace {

// Of several windows with one ID the last one is found, as in the listing.
class WindowIndex {
 public:
  explicit WindowIndex(const Snapshot& snapshot) {
    for (const Window& window : snapshot.Windows)
      by_id_[window.ID] = &window;
  }
  const Window* Find(int64_t id) const {
    auto found = by_id_.find(id);
    return found == by_id_.end() ? nullptr : found->second;
  }

 private:
  std::unordered_map<int64_t, const Window*> by_id_;
};

// One row of presence (visible or all): only the previous snapshot's ranges can continue, each
// under its label; a label new in this snapshot starts a range even when another window of the
// same snapshot already started one, and only the last of them is remembered.
class PresenceRow {
 public:
  void Begin(const Timestamp& t) {
    for (const auto& [label, index] : last_)
      ranges_[index].End = t;
    last_.swap(previous_);
    last_.clear();
    now_ = &t;
  }
  void Add(const std::string& label) {
    if (auto continued = previous_.find(label); continued != previous_.end()) {
      last_[label] = continued->second;
      return;
    }
    ranges_.push_back(Range{.Label = label, .Start = *now_, .End = *now_});
    last_[label] = ranges_.size() - 1;
  }
  std::vector<Range> Take() { return std::move(ranges_); }

 private:
  std::vector<Range> ranges_;
  // Label to position in ranges_: the ranges of the snapshot being added, and of the one before.
  std::unordered_map<std::string, size_t> last_;
  std::unordered_map<std::string, size_t> previous_;
  const Timestamp* now_ = nullptr;
};

}  // namespace

void BarChart::Plus(const std::string& label, int64_t n) {
  Series[label] += n;
}

std::vector<Bar> BarChart::OrderedBars() const {
  std::vector<Bar> bars;
  bars.reserve(Series.size());
  for (const auto& [label, count] : Series)
    bars.push_back(Bar{.Label = label, .Count = count});
  std::stable_sort(bars.begin(), bars.end(),
                   [](const Bar& a, const Bar& b) { return b.Count < a.Count; });
  if (bars.size() > static_cast<size_t>(kBarsShown))
    bars.resize(kBarsShown);
  return bars;
}

std::string fineLabel(const Window* window) {
  return window == nullptr ? std::string() : window->Name;
}

std::string appID(const Window* window) {
  if (window == nullptr)
    return "(nil)";
  Winfo info = window->Info();
  if (!info.App.empty())
    return info.App;
  if (!info.Title.empty())
    return info.Title;
  return window->Name;
}

std::optional<Timeline> NewTimeline(const Stream& stream, const labelFunc& label) {
  if (stream.Snapshots.empty())
    return std::nullopt;

  std::vector<Range> active;
  constexpr size_t kNoRange = SIZE_MAX;
  size_t last_active = kNoRange;  // position in `active`
  PresenceRow visible;
  PresenceRow all;

  for (const Snapshot& snapshot : stream.Snapshots) {
    const Timestamp& t = snapshot.Time;
    WindowIndex index(snapshot);

    if (const Window* focused = index.Find(snapshot.Active); focused == nullptr) {
      // The range ends at its own last sample; the same label later starts a new one.
      last_active = kNoRange;
    } else {
      std::string name = label(focused);
      if (last_active != kNoRange && active[last_active].Label == name) {
        active[last_active].End = t;
      } else {
        if (last_active != kNoRange)
          active[last_active].End = t;
        active.push_back(Range{.Label = std::move(name), .Start = t, .End = t});
        last_active = active.size() - 1;
      }
    }

    visible.Begin(t);
    for (int64_t id : snapshot.Visible) {
      const Window* window = index.Find(id);
      visible.Add(window == nullptr ? std::string() : label(window));
    }

    all.Begin(t);
    for (const Window& window : snapshot.Windows)
      all.Add(label(&window));
  }

  Timeline timeline;
  timeline.Start = stream.Snapshots.front().Time;
  timeline.End = stream.Snapshots.back().Time;
  timeline.Rows["Active"] = std::move(active);
  timeline.Rows["Visible"] = visible.Take();
  timeline.Rows["All"] = all.Take();
  return timeline;
}

AggTime NewAggTime(const Stream& stream, const labelFunc& label) {
  const std::string shown = std::to_string(kBarsShown);
  auto chart = [&](const char* id, const char* which) {
    return BarChart{
        .ID = id,
        .YLabel = "Samples",
        .XLabel = "App",
        .Title =
            "Top " + shown + " " + which + " applications by time (multiplied by window count)",
    };
  };
  BarChart active = chart("Active", "active");
  BarChart visible = chart("Visible", "visible");
  BarChart all = chart("All", "open");

  for (const Snapshot& snapshot : stream.Snapshots) {
    WindowIndex index(snapshot);
    if (const Window* focused = index.Find(snapshot.Active))
      active.Plus(label(focused), 1);
    for (int64_t id : snapshot.Visible)
      visible.Plus(label(index.Find(id)), 1);
    for (const Window& window : snapshot.Windows)
      all.Plus(label(&window), 1);
  }
  return AggTime{.Charts = {std::move(active), std::move(visible), std::move(all)}};
}

statsPage NewStatsPage(const Stream& stream) {
  return statsPage{
      .Fine = NewTimeline(stream, fineLabel),
      .Coarse = NewTimeline(stream, appID),
      .Agg = NewAggTime(stream, appID),
  };
}

Result<void> Stats(const Stream& stream, std::ostream& out) {
  out << RenderStatsPage(NewStatsPage(stream)) << std::flush;
  if (!out)
    return Error{"write report: the output stream failed"};
  return {};
}

}  // namespace pelto
