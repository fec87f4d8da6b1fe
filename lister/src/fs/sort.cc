// Filtering and ordering lists of files.
#include "fs/sort.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "text/natural_order.h"

namespace kiv::fs {

namespace {

// What one file is compared by under one key, made once per file per sort. The comparison
// below works on the records themselves and is the reference the sort keys are built to.
struct Key {
  std::string_view name;
  std::optional<std::string> ext;
  std::uint64_t number = 0;
  std::optional<FileTime> time;
};

Key key_of(const SortKey& key, const FileEntry& file) {
  Key k;
  k.name = file.name();
  switch (key.kind) {
    case SortKey::Unsorted:
    case SortKey::Name:
      break;
    case SortKey::Extension:
      k.ext = file.ext();
      break;
    case SortKey::Size:
      k.number = file.metadata().size;
      break;
    case SortKey::FileInode:
      k.number = file.metadata().inode;
      break;
    case SortKey::ModifiedDate:
    case SortKey::ModifiedAge:
      k.time = file.time_modified();
      break;
    case SortKey::AccessedDate:
      k.time = file.time_accessed();
      break;
    case SortKey::ChangedDate:
      k.time = file.time_changed();
      break;
    case SortKey::CreatedDate:
      k.time = file.time_created();
      break;
    case SortKey::FileType:
      k.number = static_cast<std::uint64_t>(type_sort_rank(file.metadata().mode));
      break;
    case SortKey::NameMixHidden:
      if (k.name.starts_with('.'))
        k.name.remove_prefix(1);
      break;
  }
  return k;
}

std::weak_ordering compare_names(NameCase name_case, std::string_view a, std::string_view b) {
  return name_case == NameCase::ABCabc ? natural_compare(a, b) : natural_compare_ignore_case(a, b);
}

// A file without the time comes first; two without it are equal.
std::weak_ordering compare_times(const std::optional<FileTime>& a,
                                 const std::optional<FileTime>& b) {
  if (!a || !b)
    return a.has_value() <=> b.has_value();
  return *a <=> *b;
}

std::weak_ordering compare_keys(const SortKey& key, const Key& a, const Key& b) {
  switch (key.kind) {
    case SortKey::Unsorted:
      return std::weak_ordering::equivalent;
    case SortKey::Name:
    case SortKey::NameMixHidden:
      return compare_names(key.name_case, a.name, b.name);
    case SortKey::Extension: {
      const std::optional<std::string>& x = a.ext;
      const std::optional<std::string>& y = b.ext;
      if (x.has_value() != y.has_value())
        return x.has_value() <=> y.has_value();
      if (x && *x != *y)
        return x->compare(*y) <=> 0;
      return compare_names(key.name_case, a.name, b.name);
    }
    case SortKey::Size:
    case SortKey::FileInode:
      return a.number <=> b.number;
    case SortKey::FileType:
      if (a.number != b.number)
        return a.number <=> b.number;
      return natural_compare(a.name, b.name);
    case SortKey::ModifiedDate:
    case SortKey::AccessedDate:
    case SortKey::ChangedDate:
    case SortKey::CreatedDate:
      return compare_times(a.time, b.time);
    case SortKey::ModifiedAge:
      return compare_times(b.time, a.time);
  }
  return std::weak_ordering::equivalent;
}

// Sort keys: bytes whose order (unsigned, a proper prefix first) is the order that
// `compare_keys` gives, so that the sort compares plain bytes.

void append_big_endian(std::uint64_t value, int bytes, std::string& out) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
    out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// A text in the key without its end being mistaken for a smaller byte: 0 and 1 are escaped
// as 1 followed by 1 or 2, and 0 ends it.
void append_terminated(std::string_view text, std::string& out) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 1) {
      out.push_back('\1');
      out.push_back(static_cast<char>(byte + 1));
    } else {
      out.push_back(c);
    }
  }
  out.push_back('\0');
}

// Without a time first; then by seconds (the sign bit flipped so that the unsigned order is
// the signed one) and nanoseconds.
void append_time(const std::optional<FileTime>& time, std::string& out) {
  if (!time) {
    out.push_back('\0');
    return;
  }
  out.push_back('\1');
  const auto seconds = static_cast<std::uint64_t>(time->seconds.time_since_epoch().count());
  append_big_endian(seconds ^ (std::uint64_t{1} << 63), 8, out);
  append_big_endian(time->nanoseconds, 4, out);
}

void append_name(NameCase name_case, std::string_view name, std::string& out) {
  append_natural_sort_key(name, name_case == NameCase::AaBbCc, out);
}

void append_sort_key(const SortKey& key, const FileEntry& file, std::string& out) {
  const Key k = key_of(key, file);
  switch (key.kind) {
    case SortKey::Unsorted:
      return;
    case SortKey::Name:
    case SortKey::NameMixHidden:
      append_name(key.name_case, k.name, out);
      return;
    case SortKey::Extension:
      if (k.ext) {
        out.push_back('\1');
        append_terminated(*k.ext, out);
      } else {
        out.push_back('\0');
      }
      append_name(key.name_case, k.name, out);
      return;
    case SortKey::Size:
    case SortKey::FileInode:
      append_big_endian(k.number, 8, out);
      return;
    case SortKey::FileType:
      out.push_back(static_cast<char>(k.number));
      append_name(NameCase::ABCabc, k.name, out);
      return;
    case SortKey::ModifiedDate:
    case SortKey::AccessedDate:
    case SortKey::ChangedDate:
    case SortKey::CreatedDate:
      append_time(k.time, out);
      return;
    case SortKey::ModifiedAge: {
      // Newest first and files without a time last: every byte of the time's key turned
      // over. The first byte tells the two kinds apart, so the lengths never matter.
      const std::size_t at = out.size();
      append_time(k.time, out);
      for (std::size_t i = at; i < out.size(); ++i)
        out[i] = static_cast<char>(~static_cast<unsigned char>(out[i]));
      return;
    }
  }
}

// One file in the sort: the first bytes of its key as numbers, and its index.
struct SortItem {
  std::uint64_t prefix;
  std::uint64_t prefix_more;
  std::uint32_t index;
};

// Makes the items of a list left as they are, each set once before it is read: filling the
// arrays of a long sort first would touch all their pages on one thread before the workers
// write them.
template <typename T>
struct LeftAsMade : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = LeftAsMade<U>;
  };
  LeftAsMade() = default;
  template <typename U>
  explicit LeftAsMade(const LeftAsMade<U>&) {}
  template <typename U>
  void construct(U* at) {
    ::new (static_cast<void*>(at)) U;
  }
  template <typename U, typename... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};

using SortItems = std::vector<SortItem, LeftAsMade<SortItem>>;

// Eight bytes of `key` from `at` on, big-endian, zeros after its end: a smaller prefix means
// a smaller key; equal prefixes leave the rest to decide.
std::uint64_t prefix_of(std::string_view key, std::size_t at) {
  unsigned char bytes[8] = {};
  if (at < key.size())
    std::memcpy(bytes, key.data() + at, std::min<std::size_t>(8, key.size() - at));
  std::uint64_t prefix;
  std::memcpy(&prefix, bytes, sizeof prefix);
  if constexpr (std::endian::native == std::endian::little)
    prefix = __builtin_bswap64(prefix);
  return prefix;
}

// Puts files[order[i]] at i, moving each record once along the cycles of the permutation
// instead of building a second list beside the first.
void permute(std::vector<FileEntry>& files, std::vector<std::size_t>& order) {
  for (std::size_t start = 0; start < order.size(); ++start) {
    if (order[start] == start)
      continue;
    FileEntry held = std::move(files[start]);
    std::size_t at = start;
    while (order[at] != start) {
      const std::size_t from = order[at];
      files[at] = std::move(files[from]);
      order[at] = at;
      at = from;
    }
    files[at] = std::move(held);
    order[at] = at;
  }
}

}  // namespace

namespace {

bool is_ignored(const std::vector<text::Glob>& patterns, const FileEntry& file) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const text::Glob& glob) { return glob.matches(file.name()); });
}

}  // namespace

void drop_ignored_files(std::vector<FileEntry>& files, const std::vector<text::Glob>& patterns) {
  if (patterns.empty())
    return;
  std::erase_if(files, [&](const FileEntry& file) { return is_ignored(patterns, file); });
}

bool keeps_child(const ChildFilter& filter, const FileEntry& file) {
  if (is_ignored(filter.ignore_patterns, file))
    return false;
  return !filter.only_dirs || file.metadata().is_directory();
}

void filter_children(const ChildFilter& filter, std::vector<FileEntry>& files) {
  if (filter.ignore_patterns.empty() && !filter.only_dirs)
    return;
  std::erase_if(files, [&](const FileEntry& file) { return !keeps_child(filter, file); });
}

std::weak_ordering compare_by_sort_key(const SortKey& key, const FileEntry& a, const FileEntry& b) {
  return compare_keys(key, key_of(key, a), key_of(key, b));
}

SortPlace::SortPlace(std::string_view key, bool directory)
    : size_(static_cast<std::uint32_t>(key.size())), directory_(directory) {
  if (key.size() <= kInline) {
    if (!key.empty())
      std::memcpy(room_, key.data(), key.size());
    return;
  }
  char* bytes = new char[key.size()];
  std::memcpy(bytes, key.data(), key.size());
  std::memcpy(room_, &bytes, sizeof bytes);
}

SortPlace::SortPlace(SortPlace&& other) noexcept
    : size_(other.size_), directory_(other.directory_) {
  std::memcpy(room_, other.room_, kInline);
  other.size_ = 0;
}

SortPlace& SortPlace::operator=(SortPlace&& other) noexcept {
  if (this != &other) {
    release();
    std::memcpy(room_, other.room_, kInline);
    size_ = other.size_;
    directory_ = other.directory_;
    other.size_ = 0;
  }
  return *this;
}

SortPlace::~SortPlace() {
  release();
}

char* SortPlace::outside() const {
  char* bytes;
  std::memcpy(&bytes, room_, sizeof bytes);
  return bytes;
}

void SortPlace::release() {
  if (size_ > kInline)
    delete[] outside();
  size_ = 0;
}

SortPlace sort_place(const SortSettings& sort, const FileEntry& file) {
  // Each thread makes its keys in a buffer of its own; a place keeps a copy of its size.
  thread_local std::string key;
  key.clear();
  if (sort.sort_field.kind != SortKey::Unsorted)
    append_sort_key(sort.sort_field, file, key);
  // Following links costs system calls: asked only when it counts.
  return SortPlace(key, sort.list_dirs_first && file.resolves_to_directory());
}

bool sort_moves_files(const SortSettings& sort) {
  return sort.sort_field.kind != SortKey::Unsorted || sort.reverse || sort.list_dirs_first;
}

bool sorting_again_changes(const SortSettings& sort, bool sorted) {
  return sort_moves_files(sort) && (!sorted || sort.reverse);
}

std::vector<std::size_t> sorted_order(const SortSettings& sort, std::span<const SortPlace> places,
                                      WorkerPool* pool) {
  // The first bytes of each key as numbers beside its index decide most comparisons without
  // reading the keys themselves.
  SortItems items(places.size());
  const auto take_items = [&](std::size_t first, std::size_t end) {
    for (std::size_t i = first; i < end; ++i) {
      const std::string_view key = places[i].key();
      // Sixteen bytes: names in one directory often share their first eight.
      items[i] = {prefix_of(key, 0), prefix_of(key, 8), static_cast<std::uint32_t>(i)};
    }
  };
  const auto before = [&](const SortItem& a, const SortItem& b) {
    if (a.prefix != b.prefix)
      return a.prefix < b.prefix;
    if (a.prefix_more != b.prefix_more)
      return a.prefix_more < b.prefix_more;
    return places[a.index].key() < places[b.index].key();
  };
  // Parts sorted stably and merged pairwise, the earlier part winning ties, give exactly the
  // order of one stable sort: a fixed number of parts, whatever the number of workers.
  constexpr std::size_t kParts = 16;
  constexpr std::size_t kSplitFrom = 16 * 1024;
  if (sort.sort_field.kind != SortKey::Unsorted && pool && items.size() >= kSplitFrom) {
    std::vector<std::size_t> bounds(kParts + 1);
    for (std::size_t p = 0; p <= kParts; ++p)
      bounds[p] = items.size() * p / kParts;
    // Each part's places are read by the worker that sorts it: they were made on other
    // threads, and reading them all on one costs as much as the sorting.
    pool->for_each_index(
        kParts,
        [&](std::size_t p) {
          take_items(bounds[p], bounds[p + 1]);
          std::stable_sort(items.begin() + static_cast<std::ptrdiff_t>(bounds[p]),
                           items.begin() + static_cast<std::ptrdiff_t>(bounds[p + 1]), before);
        },
        2);
    SortItems merged(items.size());
    for (std::size_t width = 1; width < kParts; width *= 2) {
      const std::size_t pairs = (kParts + 2 * width - 1) / (2 * width);
      pool->for_each_index(
          pairs,
          [&](std::size_t k) {
            const std::size_t first = bounds[std::min(kParts, 2 * k * width)];
            const std::size_t middle = bounds[std::min(kParts, (2 * k + 1) * width)];
            const std::size_t last = bounds[std::min(kParts, (2 * k + 2) * width)];
            const auto at = [&](std::size_t i) {
              return items.begin() + static_cast<std::ptrdiff_t>(i);
            };
            std::merge(at(first), at(middle), at(middle), at(last),
                       merged.begin() + static_cast<std::ptrdiff_t>(first), before);
          },
          2);
      items.swap(merged);
    }
  } else {
    take_items(0, items.size());
    if (sort.sort_field.kind != SortKey::Unsorted)
      std::stable_sort(items.begin(), items.end(), before);
  }
  if (sort.reverse)
    std::reverse(items.begin(), items.end());
  if (sort.list_dirs_first) {
    std::stable_partition(items.begin(), items.end(),
                          [&](const SortItem& item) { return places[item.index].directory(); });
  }
  std::vector<std::size_t> order(items.size());
  for (std::size_t i = 0; i < items.size(); ++i)
    order[i] = items[i].index;
  return order;
}

void sort_file_list(const SortSettings& sort, std::vector<FileEntry>& files) {
  if (!sort_moves_files(sort))
    return;
  std::vector<SortPlace> places;
  places.reserve(files.size());
  for (const FileEntry& file : files)
    places.push_back(sort_place(sort, file));
  put_in_order(files, sorted_order(sort, places));
}

void put_in_order(std::vector<FileEntry>& files, std::vector<std::size_t> order) {
  permute(files, order);
}

}  // namespace kiv::fs
