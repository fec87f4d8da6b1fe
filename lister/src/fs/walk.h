// One directory as every view lists it: its entries read (the dot filter and git-ignore
// applied while reading), thinned out by the ignore patterns and `only_dirs`, examined and put
// in order, with the entries that could not be examined beside them. Each entry's work runs
// on the pool and ends with what the view makes of it, so that a large directory's records
// never all wait at once, only what the view keeps.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "fs/dir.h"
#include "fs/file.h"
#include "fs/sort.h"
#include "fs/workers.h"

namespace kiv::fs {

/// How a directory is walked. The borrowed settings must outlive the walk.
struct WalkRules {
  /// Orders the entries.
  const SortSettings* sort = nullptr;
  /// Thins them out once read.
  const ChildFilter* children = nullptr;
  /// How the entries are read: dots, dot files, git-ignore, the link flag of the records.
  DirWalkSettings reading;
  /// What each kept entry is examined for.
  ExamineNeeds needs;
  /// The directory is listed on its own, after its header: the order it is shown in is the
  /// walk's order sorted again, which only a reversed sort changes (its ties turn back). A
  /// level of the tree is sorted once.
  bool listed_alone = false;
};

/// What a walk made of one directory.
template <typename Made>
struct WalkedDirectory {
  /// What the view made of each kept entry, in the order they are shown.
  std::vector<Made> entries;
  /// The order the recursion enters the entries in: positions in `entries`, the first sort's
  /// order. Empty when it is the order shown.
  std::vector<std::size_t> walk_order;
  /// The entries that could not be examined, in reading order.
  std::vector<DirEntryError> problems;

  /// Position `i` of the walk order, as a position in `entries`.
  std::size_t walked(std::size_t i) const { return walk_order.empty() ? i : walk_order[i]; }
};

/// The order of the places of the kept entries, once sorted, and, for a directory listed
/// alone whose second sort changes it, sorted again; `first` gets the first sort's order
/// when it differs from the returned one.
std::vector<std::size_t> walk_order_of(const WalkRules& rules, std::vector<SortPlace>& places,
                                       WorkerPool& pool, std::vector<std::size_t>& first);

/// Puts `items[order[i]]` at i for every i, in place: each item moved along its cycle.
template <typename Item>
void arrange(std::vector<Item>& items, const std::vector<std::size_t>& order) {
  std::vector<bool> placed(items.size());
  for (std::size_t start = 0; start < items.size(); ++start) {
    if (placed[start])
      continue;
    Item held = std::move(items[start]);
    std::size_t at = start;
    for (;;) {
      placed[at] = true;
      const std::size_t from = order[at];
      if (from == start)
        break;
      items[at] = std::move(items[from]);
      at = from;
    }
    items[at] = std::move(held);
  }
}

/// Walks `listing` on `pool`: every entry read, tested, examined and given to `make` on a
/// worker (`make(FileEntry)` returns what the view keeps of it, a default-constructible
/// value), then ordered.
template <typename Make>
auto walk_directory(std::shared_ptr<const DirListing> listing, const WalkRules& rules,
                    WorkerPool& pool, Make&& make)
    -> WalkedDirectory<std::invoke_result_t<Make&, FileEntry>> {
  using Made = std::invoke_result_t<Make&, FileEntry>;
  WalkedDirectory<Made> walked;
  const bool sorts = sort_moves_files(*rules.sort);
  std::vector<Made>& made = walked.entries;
  std::vector<char> kept;
  std::vector<SortPlace> places;
  // The failures by their reading position, few, taken under a lock.
  std::vector<std::pair<std::size_t, DirEntryError>> failures;
  std::mutex failures_lock;
  {
    const DirEntryReader reader(std::move(listing), rules.reading);
    const std::size_t count = reader.size();
    made.resize(count);
    kept.resize(count);
    places.resize(sorts ? count : 0);
    pool.for_each_index(count, [&](std::size_t i) {
      DirItem item = reader.read(i);
      if (auto* failed = std::get_if<DirEntryError>(&item)) {
        const std::lock_guard<std::mutex> hold(failures_lock);
        failures.emplace_back(i, std::move(*failed));
        return;
      }
      auto& file = std::get<FileEntry>(item);
      // What the filters leave out costs nothing more.
      if (!keeps_child(*rules.children, file))
        return;
      FileEntry examined = examine(std::move(file), rules.needs);
      if (sorts)
        places[i] = sort_place(*rules.sort, examined);
      made[i] = make(std::move(examined));
      kept[i] = 1;
    });
  }
  std::sort(failures.begin(), failures.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  walked.problems.reserve(failures.size());
  for (auto& [at, failure] : failures)
    walked.problems.push_back(std::move(failure));
  // The kept entries move up over the others, keeping their order.
  std::size_t count = 0;
  for (std::size_t i = 0; i < made.size(); ++i) {
    if (!kept[i])
      continue;
    if (count != i) {
      made[count] = std::move(made[i]);
      if (sorts)
        places[count] = std::move(places[i]);
    }
    ++count;
  }
  made.resize(count);
  if (!sorts)
    return walked;
  places.resize(count);
  std::vector<std::size_t> first;
  const std::vector<std::size_t> order = walk_order_of(rules, places, pool, first);
  arrange(made, order);
  if (!first.empty()) {
    // Where each entry ended up, for the first sort's order in those positions.
    std::vector<std::size_t> shown_at(order.size());
    for (std::size_t k = 0; k < order.size(); ++k)
      shown_at[order[k]] = k;
    walked.walk_order.reserve(first.size());
    for (const std::size_t i : first)
      walked.walk_order.push_back(shown_at[i]);
  }
  return walked;
}

}  // namespace kiv::fs
