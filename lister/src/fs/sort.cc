// Filtering and ordering lists of files.
#include "fs/sort.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "natural_order.h"

namespace kiv::fs {

namespace {

using options::NameCase;
using options::SortKey;

// What one file is compared by under one key; made once per file per sort. The texts view
// the file's own record.
struct Key {
  std::string_view name;
  std::optional<std::string_view> ext;
  std::uint64_t number = 0;
  std::optional<FileTime> time;
  std::size_t index = 0;  ///< the file's place in the list before sorting
};

Key key_of(const SortKey& key, const FileEntry& file) {
  Key k;
  k.name = file.name();
  switch (key.kind) {
    case SortKey::Unsorted:
    case SortKey::Name:
      break;
    case SortKey::Extension:
      if (file.ext())
        k.ext = *file.ext();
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
      const std::optional<std::string_view>& x = a.ext;
      const std::optional<std::string_view>& y = b.ext;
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

}  // namespace

void drop_ignored_files(std::vector<FileEntry>& files, const options::IgnorePatterns& patterns) {
  if (patterns.patterns.empty())
    return;
  std::erase_if(files, [&](const FileEntry& file) {
    return std::any_of(patterns.patterns.begin(), patterns.patterns.end(),
                       [&](const options::Glob& glob) { return glob.matches(file.name()); });
  });
}

void filter_children(const options::FileFilter& filter, std::vector<FileEntry>& files) {
  drop_ignored_files(files, filter.ignore_patterns);
  if (filter.only_dirs)
    std::erase_if(files, [](const FileEntry& file) { return !file.metadata().is_directory(); });
}

std::weak_ordering compare_by_sort_key(const SortKey& key, const FileEntry& a, const FileEntry& b) {
  return compare_keys(key, key_of(key, a), key_of(key, b));
}

void sort_file_list(const options::FileFilter& filter, std::vector<FileEntry>& files) {
  const SortKey& key = filter.sort_field;
  if (key.kind == SortKey::Unsorted && !filter.reverse && !filter.list_dirs_first)
    return;
  std::vector<Key> keys;
  keys.reserve(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    keys.push_back(key.kind == SortKey::Unsorted ? Key{} : key_of(key, files[i]));
    keys.back().index = i;
  }
  // The texts side by side in one buffer, and the keys sorted themselves rather than indices
  // into them: a comparison then reads memory close to the last one instead of two records
  // anywhere in the list, which in a large directory costs more than the comparison itself.
  std::size_t total = 0;
  for (const Key& k : keys)
    total += k.name.size() + (k.ext ? k.ext->size() : 0);
  std::string texts;
  texts.reserve(total);
  const auto move_text = [&](std::string_view& text) {
    const std::size_t at = texts.size();
    texts.append(text);
    text = std::string_view(texts).substr(at, text.size());
  };
  for (Key& k : keys) {
    move_text(k.name);
    if (k.ext)
      move_text(*k.ext);
  }
  if (key.kind != SortKey::Unsorted) {
    std::stable_sort(keys.begin(), keys.end(),
                     [&](const Key& a, const Key& b) { return compare_keys(key, a, b) < 0; });
  }
  if (filter.reverse)
    std::reverse(keys.begin(), keys.end());
  if (filter.list_dirs_first) {
    // Following links costs system calls: ask once per file.
    std::vector<char> is_dir(files.size());
    for (std::size_t i = 0; i < files.size(); ++i)
      is_dir[i] = files[i].resolves_to_directory();
    std::stable_partition(keys.begin(), keys.end(), [&](const Key& k) { return is_dir[k.index]; });
  }
  std::vector<FileEntry> sorted;
  sorted.reserve(files.size());
  for (const Key& k : keys)
    sorted.push_back(std::move(files[k.index]));
  files = std::move(sorted);
}

}  // namespace kiv::fs
