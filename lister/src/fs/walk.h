// One directory as every view lists it: its entries read (the dot filter and git-ignore
// applied while reading), thinned out by the ignore patterns and `only_dirs`, examined and put
// in order, with the entries that could not be examined beside them. Each entry's work runs
// on the pool and ends with what the view makes of it, so that a large directory's records
// never all wait at once, only what the view keeps.
#pragma once

#include <algorithm>
#include <cerrno>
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
  /// The entries stay in reading order and `order` tells the order shown: for a view that
  /// takes each entry once, by its position, and so need not have them moved first.
  bool keeps_reading_order = false;
};

/// What a walk made of one directory.
template <typename Made>
struct WalkedDirectory {
  /// What the view made of each kept entry, in the order they are shown.
  std::vector<Made> entries;
  /// With `keeps_reading_order`: the order shown, as positions in `entries`. Empty when the
  /// entries are in that order.
  std::vector<std::size_t> order;
  /// The order the recursion enters the entries in: positions in `entries`, the first sort's
  /// order. Empty when it is the order shown.
  std::vector<std::size_t> walk_order;
  /// The entries that could not be examined, in reading order.
  std::vector<DirEntryError> problems;
  /// The error that stopped the reading of a directory read during its walk: then nothing
  /// else here counts.
  std::optional<IoError> read_error;

  /// Position `i` of the order shown, as a position in `entries`.
  std::size_t shown(std::size_t i) const { return order.empty() ? i : order[i]; }
  /// Position `i` of the walk order, as a position in `entries`.
  std::size_t walked(std::size_t i) const { return walk_order.empty() ? shown(i) : walk_order[i]; }
};

/// The order of the places of the kept entries, once sorted, and, for a directory listed
/// alone whose second sort changes it, sorted again; `first` gets the first sort's order
/// when it differs from the returned one.
std::vector<std::size_t> walk_order_of(const WalkRules& rules, std::vector<SortPlace>& places,
                                       WorkerPool& pool, std::vector<std::size_t>& first);

/// The room a walk of a directory read while it is walked keeps for its items, at most, for
/// each entry read before the workers start: a directory's size on the file system tells how
/// many entries it may hold, and one that held many once keeps its size.
inline constexpr std::size_t kRoomPerRead = 128;

/// Empties `places` once they are sorted. The keys too long to sit in their places were made
/// on the workers, a block each: they are freed there too, not one by one on this thread.
inline void release_places(std::vector<SortPlace>& places, WorkerPool& pool) {
  constexpr std::size_t kShare = 4096;
  pool.for_each_index((places.size() + kShare - 1) / kShare,
                      [&](std::size_t k) {
                        const std::size_t end = std::min(places.size(), (k + 1) * kShare);
                        for (std::size_t i = k * kShare; i < end; ++i)
                          places[i] = SortPlace();
                      },
                      2);
  std::vector<SortPlace>().swap(places);
}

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
/// value), then ordered. A listing left unread (`open_dir_entries`) is read here; for the
/// long views the workers examine the entries read while the rest are still being read.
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
  // Where the workers write what they make of item i, in place; they move only while no
  // worker is at work.
  Made* made_at = nullptr;
  char* kept_at = nullptr;
  SortPlace* places_at = nullptr;
  // Room for `items`, which moves the items only past the room reserved.
  const auto resize_room = [&](std::size_t items) {
    made.resize(items);
    kept.resize(items);
    places.resize(sorts ? items : 0);
  };
  const auto point_at_room = [&] {
    made_at = made.data();
    kept_at = kept.data();
    places_at = places.data();
  };
  const auto take = [&](std::size_t i, DirItem item) {
    if (auto* failed = std::get_if<DirEntryError>(&item)) {
      kept_at[i] = 0;
      const std::lock_guard<std::mutex> hold(failures_lock);
      failures.emplace_back(i, std::move(*failed));
      return;
    }
    auto& file = std::get<FileEntry>(item);
    // What the filters leave out costs nothing more.
    if (!keeps_child(*rules.children, file)) {
      kept_at[i] = 0;
      return;
    }
    FileEntry examined = examine(std::move(file), rules.needs);
    if (sorts)
      places_at[i] = sort_place(*rules.sort, examined);
    made_at[i] = make(std::move(examined));
    kept_at[i] = 1;
  };
  bool walked_while_reading = false;
  // Examining that reads more than each entry's status (the attributes of the long views) is
  // worth starting while the directory is read. A status alone costs less than its share of
  // the reading: the workers would only take processors from the thread that reads, which is
  // then the slowest part (more so on a loaded machine); that directory is read first.
  if (rules.needs.extended_attributes && listing->claim_reading()) {
    std::optional<IoError> read_error;
    const auto read_piece = [&] {
      IoResult<bool> more = listing->read_more();
      if (!more)
        read_error = more.error();
      return more && more.value();
    };
    // Whoever waits for every entry (a file's look for its source beside it) waits for the
    // end of the reading, whatever ends it.
    bool reading = true;
    const auto end_reading = [&] {
      if (std::exchange(reading, false))
        listing->end_reading(read_error);
    };
    try {
      // A directory read in a piece or two is walked as a read one is.
      if (read_piece() && read_piece()) {
        walked_while_reading = true;
        DirEntryReader reader(listing, rules.reading, DirEntryReader::WhileReading{});
        const std::size_t dots = reader.dots();
        // The items are written in place: room for as many as the directory's size tells,
        // within bounds. Past that room the rest is read at once and examined afterwards.
        const std::size_t so_far = listing->read_so_far();
        const std::size_t room =
            dots + std::clamp(listing->expected_size(), so_far, so_far * kRoomPerRead);
        made.reserve(room);
        kept.reserve(room);
        places.reserve(sorts ? room : 0);
        point_at_room();
        // The entries the dot and git tests were asked of.
        std::size_t admitted = 0;
        const auto admit = [&](std::size_t items) {
          resize_room(items);
          for (std::size_t i = std::exchange(admitted, items); i < items; ++i)
            kept_at[i] = i < dots || reader.admits(i - dots);
        };
        bool overflowed = false;
        pool.for_each_produced(
            [&](std::size_t i) {
              if (kept_at[i])
                take(i, reader.read_slot(i));
            },
            [&](const WorkerPool::Publisher& publish) {
              // The workers that wait for the whole reading must not be waited for first.
              try {
                admit(dots + listing->read_so_far());
                publish(admitted);
                for (bool more = true; more;) {
                  more = read_piece();
                  const std::size_t items = dots + listing->read_so_far();
                  if (items > room) {
                    overflowed = true;
                    while (more)
                      more = read_piece();
                    break;
                  }
                  admit(items);
                  publish(items);
                }
              } catch (...) {
                if (!read_error)
                  read_error = IoError::from_errno(ENOMEM);
                end_reading();
                throw;
              }
              end_reading();
            });
        if (overflowed && !read_error) {
          const std::size_t from = admitted;
          resize_room(dots + listing->read_so_far());
          point_at_room();
          admit(dots + listing->read_so_far());
          pool.for_each_index(admitted - from, [&](std::size_t k) {
            if (kept_at[from + k])
              take(from + k, reader.read_slot(from + k));
          });
        }
      }
      end_reading();
    } catch (...) {
      if (!read_error)
        read_error = IoError::from_errno(ENOMEM);
      end_reading();
      throw;
    }
    if (read_error) {
      walked.read_error = read_error;
      made.clear();
      return walked;
    }
  }
  if (!walked_while_reading) {
    // A listing that another thread read (or reads) for the walk to wait for.
    if (std::optional<IoError> error = listing->settle()) {
      walked.read_error = error;
      return walked;
    }
    const DirEntryReader reader(std::move(listing), rules.reading);
    resize_room(reader.size());
    point_at_room();
    pool.for_each_index(reader.size(), [&](std::size_t i) { take(i, reader.read(i)); });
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
  std::vector<std::size_t> order = walk_order_of(rules, places, pool, first);
  release_places(places, pool);
  if (rules.keeps_reading_order) {
    walked.order = std::move(order);
    walked.walk_order = std::move(first);
    return walked;
  }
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
