// Thinning out and ordering lists of files before they are shown: ignore patterns,
// directories only, the sort keys, reversal and directories first.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fs/file.h"
#include "fs/workers.h"
#include "text/glob.h"

namespace kiv::fs {

/// How names compare when sorting.
enum class NameCase {
  ABCabc,  ///< Case-sensitively.
  AaBbCc,  ///< Case-insensitively.
};

/// The field lists are sorted by.
struct SortKey {
  enum Kind {
    Unsorted,
    Name,
    Extension,
    Size,
    FileInode,
    ModifiedDate,
    AccessedDate,
    ChangedDate,
    CreatedDate,
    FileType,
    ModifiedAge,
    NameMixHidden,
  };
  Kind kind = Name;
  /// Used by `Name`, `Extension` and `NameMixHidden` only.
  NameCase name_case = NameCase::AaBbCc;
};

/// How a list is put in order: sorted by `sort_field`, then reversed, then the directories
/// moved first.
struct SortSettings {
  SortKey sort_field;
  bool reverse = false;
  bool list_dirs_first = false;
};

/// Which files of a directory's list stay once it has been read.
struct ChildFilter {
  /// A file whose name matches one of them goes.
  std::vector<text::Glob> ignore_patterns;
  /// Only what is itself a directory stays.
  bool only_dirs = false;
};

/// Removes every file whose name matches one of `patterns`, keeping the order of the rest.
void drop_ignored_files(std::vector<FileEntry>& files, const std::vector<text::Glob>& patterns);

/// `drop_ignored_files` with the filter's patterns, then, with `only_dirs`, removes every file
/// that is not itself a directory (a link to one goes too).
void filter_children(const ChildFilter& filter, std::vector<FileEntry>& files);

/// Whether `filter_children` keeps `file`: no ignore pattern matches its name, and it is itself
/// a directory when only directories are shown. One file alone decides, so the files of a
/// list may be tested in any order, on any thread.
bool keeps_child(const ChildFilter& filter, const FileEntry& file);

/// The ordering of `a` against `b` under `key`. Files that compare equal have no further
/// tie-break.
std::weak_ordering compare_by_sort_key(const SortKey& key, const FileEntry& a, const FileEntry& b);

/// Where one file goes when a list is sorted, worked out from the file alone (so on any
/// thread): its key under the sort field, as bytes whose order is the sort's, and,
/// for `list_dirs_first`, whether it resolves to a directory.
class SortPlace {
 public:
  SortPlace() = default;
  SortPlace(std::string_view key, bool directory);
  SortPlace(SortPlace&& other) noexcept;
  SortPlace& operator=(SortPlace&& other) noexcept;
  ~SortPlace();

  std::string_view key() const { return {size_ <= kInline ? room_ : outside(), size_}; }
  bool directory() const { return directory_; }

 private:
  // Most keys (names) fit in the place itself: a list of places made on several threads
  // would otherwise leave a small block per file behind in each thread's heap once sorted.
  static constexpr std::size_t kInline = 24;
  // A longer key's own buffer, its address kept in the room.
  char* outside() const;
  void release();

  char room_[kInline] = {};
  std::uint32_t size_ = 0;
  bool directory_ = false;
};

/// The place of `file` when sorting with `sort`.
SortPlace sort_place(const SortSettings& sort, const FileEntry& file);

/// False when sorting with `sort` keeps every list as it is (unsorted, not reversed, no
/// directories first): no places need making then.
bool sort_moves_files(const SortSettings& sort);

/// Whether sorting a list with `sort` again can change it, when it has been sorted with it
/// already (`sorted`). A sorted list sorted again comes out the same, unless reversing turns
/// its ties back, which is how such a listing looks: then the second sort is the listing's.
bool sorting_again_changes(const SortSettings& sort, bool sorted);

/// The order `sort_file_list` gives the files whose places are `places`: their positions,
/// first to last. With `pool`, a long list is sorted in parts on the workers and the parts
/// merged; the order is the same.
std::vector<std::size_t> sorted_order(const SortSettings& sort, std::span<const SortPlace> places,
                                      WorkerPool* pool = nullptr);

/// Puts `files[order[i]]` at i for every i, moving each record once (no second list).
void put_in_order(std::vector<FileEntry>& files, std::vector<std::size_t> order);

/// Orders `files` in place: a stable sort by `sort_field`, then the whole list
/// reversed with `reverse`, then, with `list_dirs_first`, everything that resolves to a
/// directory moved before the rest (each group keeping its order). Each file's key and
/// directory test is computed once, not once per comparison.
void sort_file_list(const SortSettings& sort, std::vector<FileEntry>& files);

}  // namespace kiv::fs
