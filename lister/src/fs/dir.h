// Reading a directory: the paths of all its entries at once, then a walk that makes one record
// per entry that passes the dot and git-ignore filters.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "fs/file.h"
#include "fs/io_error.h"
#include "fs/open_path.h"

namespace kiv::fs {

/// An array of plain values that grows and shrinks by `realloc` once it is large. glibc grows a
/// large block in place or by moving its pages, with no copy; but freeing a large block raises,
/// for the rest of the run, the size from which blocks get pages of their own. Growth by
/// allocating anew and freeing the old block would raise it with every doubling, and every
/// later large block (the records, the sort's arrays) would come from the heaps instead, which
/// keep what is freed. A small array is moved by allocating anew: glibc's `realloc` takes its
/// new block past the thread's cache of freed blocks, so the many small listings of a
/// recursive walk would leave those caches full and take fresh memory (3 MiB more for the
/// long view of 400 directories of 500 files).
template <typename T>
class ReallocArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  ReallocArray() = default;
  ReallocArray(const ReallocArray&) = delete;
  ReallocArray& operator=(const ReallocArray&) = delete;
  ~ReallocArray() { std::free(data_); }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const T* data() const { return data_; }
  const T& operator[](std::size_t i) const { return data_[i]; }

  /// Adds `count` values, left for the caller to set, and gives the first of them.
  T* append(std::size_t count) {
    if (count > capacity_ - size_)
      reallocate(std::max(size_ + count, capacity_ * 2));
    T* first = data_ + size_;
    size_ += count;
    return first;
  }
  /// Gives back the room kept for more.
  void shrink_to_fit() {
    if (size_ < capacity_ && size_ > 0)
      reallocate(size_);
  }

 private:
  void reallocate(std::size_t capacity) {
    if (capacity > SIZE_MAX / sizeof(T))
      throw std::bad_alloc();
    void* moved = nullptr;
    if (std::max(capacity, capacity_) * sizeof(T) >= kLargeBytes) {
      moved = std::realloc(data_, capacity * sizeof(T));
    } else if ((moved = std::malloc(capacity * sizeof(T)))) {
      if (size_ > 0)
        std::memcpy(moved, data_, std::min(size_, capacity) * sizeof(T));
      std::free(data_);
    }
    if (!moved)
      throw std::bad_alloc();
    data_ = static_cast<T*>(moved);
    capacity_ = capacity;
  }

  // glibc's least size for a block of pages of its own: smaller blocks never move it.
  static constexpr std::size_t kLargeBytes = 128u << 10;
  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

/// An opened directory. Records made from it share it as their `parent_dir` and view its
/// texts. Never changes once read (its lookup index is built on first use, once).
class DirListing {
 public:
  DirListing(std::string path, std::optional<std::string> real_path);
  DirListing(const DirListing&) = delete;
  DirListing& operator=(const DirListing&) = delete;

  /// The directory's path as it was given.
  std::string path;
  /// The canonical form of `path`, resolved once for the canonical paths of the entries.
  std::optional<std::string> real_path;

  /// The number of entries: every one but "." and "..", in the order the system returned them.
  std::size_t size() const { return starts_.size(); }
  bool empty() const { return starts_.empty(); }
  /// Entry `i`: the directory's path joined with the entry's name (raw bytes), followed by
  /// a NUL byte that the view leaves out.
  std::string_view entry(std::size_t i) const;
  /// The raw name of entry `i`: `entry(i)` from `name_offset()` on.
  std::string_view entry_name(std::size_t i) const { return entry(i).substr(name_offset_); }
  /// Where the name begins in every entry: the length of the joined directory path.
  std::size_t name_offset() const { return name_offset_; }
  /// Every entry, in order, as strings.
  std::vector<std::string> entries() const;
  /// True when `entry_path` is one of the entries (the same bytes as `entry` gives).
  bool contains(std::string_view entry_path) const;

  /// Adds an entry by its raw name; only while reading the directory.
  void add(std::string_view name);
  /// Gives back the room that adding kept for more, once the directory is read: a listing
  /// waits for its entries' records while many others do.
  void finish_adding();

 private:
  ReallocArray<char> bytes_;
  ReallocArray<std::size_t> starts_;
  std::size_t name_offset_ = 0;
  // The entries in byte order of their names, for `contains`.
  mutable std::once_flag index_once_;
  mutable std::vector<std::size_t> by_name_;
};

/// True when the directory at `path` can be read and holds no entry besides "." and "..".
/// Reads at most one entry, however large the directory is.
bool directory_is_empty(const std::string& path);

/// What opening the directory at `path` for reading meets, when it fails: asked without
/// reading it, so that a walk can tell which of its sub-directories it cannot enter before
/// it reads them.
std::optional<IoError> directory_open_error(std::string_view path);

/// Opens `path` and reads the paths of all its entries; the first error met while opening or
/// reading fails the whole listing.
IoResult<std::shared_ptr<const DirListing>> read_dir_entries(std::string path);

/// The same for a directory whose canonical path is already known (a directory found in a
/// listing, which is no link, lies at its listing's canonical path joined with its name),
/// saving the resolving of every component of its path.
IoResult<std::shared_ptr<const DirListing>> read_dir_entries(
    std::string path, std::optional<std::string> known_real_path);

/// What git ignores among the entries of one directory.
class GitIgnoredEntries {
 public:
  virtual ~GitIgnoredEntries() = default;
  /// True when git ignores the entry `name` (its raw name; a file, as far as the question
  /// goes).
  virtual bool is_ignored(std::string_view name) const = 0;
};

/// What the walk asks about git-ignored entries. Abstract so that directory reading does not
/// depend on the repositories. A walk asks once per directory, so that whatever the answers
/// need of the directory itself (its canonical path) is worked out once, not once per entry.
class GitIgnoreCheck {
 public:
  virtual ~GitIgnoreCheck() = default;
  /// The answers for the entries of `listing`; none when no entry of it can be ignored.
  virtual std::unique_ptr<const GitIgnoredEntries> entries_of(const DirListing& listing) const = 0;
};

/// What the walk yields next.
enum class DirPhase { Dot, DotDot, Entries };

/// How a walk is set up.
struct DirWalkSettings {
  /// `Dot` to yield "." and ".." first, `Entries` to start with the entries.
  DirPhase start = DirPhase::Entries;
  /// Names that begin with "." are yielded.
  bool show_dotfiles = false;
  /// Entries that `git_cache` says git ignores are skipped (never examined).
  bool hide_git_ignored = false;
  /// Without it nothing counts as ignored. Not owned; must outlive the walk.
  const GitIgnoreCheck* git_cache = nullptr;
  /// Handed to each record made for an entry.
  bool deref_links = false;
};

/// An entry that could not be examined.
struct DirEntryError {
  std::string path;  ///< "." for the "." entry, the joined path otherwise (raw bytes)
  IoError error;
};

using DirItem = std::variant<FileEntry, DirEntryError>;

/// The items a walk of a listing yields, each read on its own: in any order, and from several
/// threads at once. Which entries pass the dot and git tests (neither reads a status) is
/// settled when the reader is made; reading an item examines it. "." and ".." come first
/// when the settings ask for them.
///
/// The entries are examined relative to the directory, which the reader holds open (one
/// descriptor, for as long as it lives), so that the system need not look up the directory's
/// path again for each of them.
class DirEntryReader {
 public:
  DirEntryReader(std::shared_ptr<const DirListing> listing, const DirWalkSettings& settings);
  DirEntryReader(const DirEntryReader&) = delete;
  DirEntryReader& operator=(const DirEntryReader&) = delete;

  /// The number of items.
  std::size_t size() const { return dots_ + entries_.size(); }
  /// Item `i`: the record, with its status record read now, or the error of reading it.
  DirItem read(std::size_t i) const;

 private:
  DirItem dot_entry(std::string path, std::string name, std::string error_path) const;
  IoResult<Metadata> entry_metadata(std::size_t index) const;

  std::shared_ptr<const DirListing> listing_;
  DirWalkSettings settings_;
  // 2 when "." and ".." come first, else 0.
  std::size_t dots_ = 0;
  // The listing's indices of the entries that passed the tests, in reading order.
  std::vector<std::uint32_t> entries_;
  // The directory, for looking up its entries; none when it could not be opened (then each
  // entry is examined by its path).
  UniqueFd directory_;
};

/// The cursor over a listing: the items of a `DirEntryReader` in order. Used by one thread at
/// a time.
class DirFileIter {
 public:
  DirFileIter(std::shared_ptr<const DirListing> listing, const DirWalkSettings& settings);

  /// The next item; nothing at the end, and from then on.
  std::optional<DirItem> next();

 private:
  // Dropped at the end, with the descriptor it holds.
  std::optional<DirEntryReader> reader_;
  std::size_t position_ = 0;
};

}  // namespace kiv::fs
