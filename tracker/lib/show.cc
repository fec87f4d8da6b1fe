// Timelines and bar charts of the report, and writing the report page.
#include "lib/show.h"

#include <algorithm>
#include <bit>

#include "lib/show_page.h"

namespace pelto {
namespace {

// The coarse label of a window title, as part of the title itself.
std::string_view AppLabel(std::string_view name) {
  // The result is a view that can point into `name`, so it must be used before `name` goes away.
  WinfoView info = Classify(name);
  if (!info.App.empty())
    return info.App;
  if (!info.Title.empty())
    return info.Title;
  return name;
}

std::vector<BarChart> ChartsWithoutSeries() {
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
  // The order is fixed, because AggTimeBuilder::Take fills the charts by position.
  return {chart("Active", "active"), chart("Visible", "visible"), chart("All", "open")};
}

// The labels of a snapshot's windows under `label`, for the builders.
void LabelWindows(const Snapshot& snapshot, const labelFunc& label, TimelineStore& store,
                  std::vector<uint32_t>& labels) {
  labels.clear();
  for (const Window& window : snapshot.Windows)
    labels.push_back(store.Label(label(&window)));
}

}  // namespace

uint32_t TimelineStore::Label(std::string_view text) {
  if (auto known = labels_.find(text); known != labels_.end())
    return known->second;
  // Numbers count up from 0 in order of first sight, without gaps, so the builders can use a label
  // as a vector index.
  auto label = static_cast<uint32_t>(texts_.size());
  // Texts in a deque never move, so the map's keys and the ranges may view them.
  const std::string& kept = texts_.emplace_back(text);
  // The key must view the kept copy: `text` may be a temporary that dies after the call.
  labels_.emplace(kept, label);
  return label;
}

const Timestamp* TimelineStore::Time(const Timestamp& time) {
  return &times_.emplace_back(time);
}

void WindowIndex::Fill(const std::vector<Window>& windows) {
  // Open addressing in a table at least twice as large as the snapshot, made anew for each.
  size_t size = std::bit_ceil(std::max<size_t>(windows.size() * 2, 16));
  // Keeps the top bits of the 64-bit product as the slot. 20 windows need 40 slots, rounded up to
  // 64; that has 6 trailing zero bits, so the shift is 58 and slots run from 0 to 63.
  shift_ = static_cast<size_t>(64 - std::countr_zero(size));
  slots_.assign(size, Slot{});
  for (size_t position = 0; position < windows.size(); ++position) {
    const int64_t id = windows[position].ID;
    size_t slot = static_cast<size_t>(static_cast<uint64_t>(id) * 0x9E3779B97F4A7C15u >> shift_);
    // Probing ends because at least half the slots stay empty. It stops at a free slot or at one
    // with the same ID, which is then overwritten.
    while (slots_[slot].position != 0 && slots_[slot].id != id)
      slot = (slot + 1) & (size - 1);
    slots_[slot] = Slot{.id = id, .position = position + 1};  // a later window wins
  }
}

int64_t WindowIndex::Find(int64_t id) const {
  // Before the first Fill there is no table, and shift_ is still 64, a shift that is undefined for
  // a 64-bit value.
  if (slots_.empty())
    return -1;
  // Hash and step must match those in Fill, or stored IDs would be missed. An empty slot proves
  // the ID absent.
  size_t slot = static_cast<size_t>(static_cast<uint64_t>(id) * 0x9E3779B97F4A7C15u >> shift_);
  while (slots_[slot].position != 0) {
    if (slots_[slot].id == id)
      return static_cast<int64_t>(slots_[slot].position) - 1;
    slot = (slot + 1) & (slots_.size() - 1);
  }
  return -1;
}

void WindowPositions::Fill(const Snapshot& snapshot, const WindowIndex& index) {
  active = index.Find(snapshot.Active);
  visible.clear();
  for (int64_t id : snapshot.Visible)
    visible.push_back(index.Find(id));
}

void TimelineBuilder::PresenceRow::Begin(const Timestamp* time) {
  // The ranges still stored under a label of the snapshot before run on to this one.
  for (uint32_t label : added_)
    ranges[last_[label].range].End = time;
  added_.clear();
  std::swap(last_, previous_);
  ++snapshot_;
  now_ = time;
}

void TimelineBuilder::PresenceRow::Add(uint32_t label, const TimelineStore& store) {
  if (label >= last_.size()) {
    // Both tables grow together because they trade places at each snapshot.
    last_.resize(label + 1);
    previous_.resize(label + 1);
  }
  const Entry& before = previous_[label];
  size_t range;
  // Numbering starts at 1, so 0 marks a label never stored. Without that test the first snapshot
  // would match such an entry, as 0 + 1 == 1, and continue a range that does not exist.
  if (before.snapshot != 0 && before.snapshot + 1 == snapshot_) {
    range = before.range;
  } else {
    // New in this snapshot, even when another window of it already started a range with the
    // same label: that one stays as long as it is.
    ranges.push_back(Range{.Label = store.LabelText(label), .Start = now_, .End = now_});
    range = ranges.size() - 1;
  }
  // Of equal labels the last one added takes the entry, so only its range can go on. Two new
  // windows titled A make ranges 0 and 1; the next Begin extends just range 1.
  last_[label] = Entry{.snapshot = snapshot_, .range = range};
  added_.push_back(label);
}

TimelineBuilder::TimelineBuilder(std::shared_ptr<TimelineStore> store) : store_(std::move(store)) {}

void TimelineBuilder::Add(const Timestamp* time, const WindowPositions& at,
                          std::span<const uint32_t> labels, uint32_t missing) {
  if (first_ == nullptr)
    first_ = time;
  last_ = time;

  if (int64_t focused = at.active; focused < 0) {
    // The range ends at its own last sample; the same label later starts a new one.
    last_active_.reset();
  } else {
    uint32_t label = labels[static_cast<size_t>(focused)];
    if (last_active_ && *last_active_ == label) {
      active_.back().End = time;
    } else {
      if (last_active_)
        active_.back().End = time;
      active_.push_back(Range{.Label = store_->LabelText(label), .Start = time, .End = time});
      last_active_ = label;
    }
  }

  visible_.Begin(time);
  for (int64_t position : at.visible) {
    visible_.Add(position < 0 ? missing : labels[static_cast<size_t>(position)], *store_);
  }

  all_.Begin(time);
  for (uint32_t label : labels)
    all_.Add(label, *store_);
}

std::optional<Timeline> TimelineBuilder::Take() {
  if (first_ == nullptr)
    return std::nullopt;
  Timeline timeline;
  timeline.Start = *first_;
  timeline.End = *last_;
  // The ranges are moved out, so this is the last call on a builder. Nothing needs closing first,
  // since each Add leaves the ends up to date.
  timeline.Rows["Active"] = std::move(active_);
  timeline.Rows["Visible"] = std::move(visible_.ranges);
  timeline.Rows["All"] = std::move(all_.ranges);
  timeline.store = store_;
  return timeline;
}

void AggTimeBuilder::Count(std::vector<int64_t>& counts, uint32_t label) {
  if (label >= counts.size())
    counts.resize(label + 1);
  ++counts[label];
}

void AggTimeBuilder::Add(const WindowPositions& at, std::span<const uint32_t> labels,
                         uint32_t missing) {
  if (int64_t focused = at.active; focused >= 0)
    Count(active_, labels[static_cast<size_t>(focused)]);
  for (int64_t position : at.visible) {
    Count(visible_, position < 0 ? missing : labels[static_cast<size_t>(position)]);
  }
  for (uint32_t label : labels)
    Count(all_, label);
}

AggTime AggTimeBuilder::Take(const TimelineStore& store) {
  AggTime agg{.Charts = ChartsWithoutSeries()};
  const std::vector<int64_t>* counts[] = {&active_, &visible_, &all_};
  for (size_t chart = 0; chart < 3; ++chart) {
    const std::vector<int64_t>& by_label = *counts[chart];
    for (size_t label = 0; label < by_label.size(); ++label) {
      // The store also numbers labels that this chart never counted, such as full window titles;
      // they must not show up as bars of 0.
      if (by_label[label] != 0)
        agg.Charts[chart].Plus(std::string(store.LabelText(static_cast<uint32_t>(label))),
                               by_label[label]);
    }
  }
  return agg;
}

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
  // The guard matters: resizing a shorter list would pad it with empty bars.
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
  return std::string(AppLabel(window->Name));
}

std::optional<Timeline> NewTimeline(const Stream& stream, const labelFunc& label) {
  auto store = std::make_shared<TimelineStore>();
  TimelineBuilder builder(store);
  WindowIndex index;
  WindowPositions at;
  std::vector<uint32_t> labels;
  const uint32_t missing = store->Label("");
  for (const Snapshot& snapshot : stream.Snapshots) {
    index.Fill(snapshot.Windows);
    at.Fill(snapshot, index);
    LabelWindows(snapshot, label, *store, labels);
    builder.Add(store->Time(snapshot.Time), at, labels, missing);
  }
  return builder.Take();
}

AggTime NewAggTime(const Stream& stream, const labelFunc& label) {
  TimelineStore store;
  AggTimeBuilder builder;
  WindowIndex index;
  WindowPositions at;
  std::vector<uint32_t> labels;
  const uint32_t missing = store.Label(label(nullptr));
  for (const Snapshot& snapshot : stream.Snapshots) {
    index.Fill(snapshot.Windows);
    at.Fill(snapshot, index);
    LabelWindows(snapshot, label, store, labels);
    builder.Add(at, labels, missing);
  }
  return builder.Take(store);
}

StatsBuilder::StatsBuilder() : fine_(nullptr), coarse_(nullptr) {
  Reset();
}

void StatsBuilder::Reset() {
  // A fresh store instead of a cleared one, because timelines taken earlier still point into the
  // old one.
  store_ = std::make_shared<TimelineStore>();
  fine_ = TimelineBuilder(store_);
  coarse_ = TimelineBuilder(store_);
  agg_ = AggTimeBuilder();
  // Cached label numbers belong to the old store and would name wrong texts in the new one.
  names_.clear();
  fine_labels_.clear();
  coarse_labels_.clear();
  empty_ = store_->Label("");
  nil_ = store_->Label("(nil)");
}

Result<void> StatsBuilder::Restart() {
  Reset();
  return {};
}

Result<void> StatsBuilder::Add(Snapshot& snapshot) {
  Include(snapshot);
  return {};
}

void StatsBuilder::Include(const Snapshot& snapshot) {
  const std::vector<Window>& windows = snapshot.Windows;
  if (names_.size() > windows.size()) {
    names_.resize(windows.size());
    fine_labels_.resize(windows.size());
    coarse_labels_.resize(windows.size());
  }
  for (size_t i = 0; i < windows.size(); ++i) {
    const std::string& name = windows[i].Name;
    if (i < names_.size() && names_[i] == name)
      continue;
    if (i == names_.size()) {
      names_.emplace_back();
      fine_labels_.emplace_back();
      coarse_labels_.emplace_back();
    }
    names_[i] = name;
    fine_labels_[i] = store_->Label(name);
    coarse_labels_[i] = store_->Label(AppLabel(name));
  }
  index_.Fill(windows);
  at_.Fill(snapshot, index_);
  const Timestamp* time = store_->Time(snapshot.Time);
  fine_.Add(time, at_, fine_labels_, empty_);
  coarse_.Add(time, at_, coarse_labels_, empty_);
  agg_.Add(at_, coarse_labels_, nil_);
}

statsPage StatsBuilder::Take() {
  return statsPage{
      .Fine = fine_.Take(),
      .Coarse = coarse_.Take(),
      .Agg = agg_.Take(*store_),
  };
}

statsPage NewStatsPage(const Stream& stream) {
  StatsBuilder builder;
  for (const Snapshot& snapshot : stream.Snapshots)
    builder.Include(snapshot);
  return builder.Take();
}

Result<void> Stats(const Stream& stream, std::ostream& out) {
  // Flushing brings out errors that buffering would hide from the check below.
  out << RenderStatsPage(NewStatsPage(stream)) << std::flush;
  if (!out)
    return Error{"write report: the output stream failed"};
  return {};
}

}  // namespace pelto
