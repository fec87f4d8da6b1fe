// Reading a directory: the paths of all its entries at once, then a walk that makes one record
// per entry that passes the dot and git-ignore filters.
#pragma once

#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fs/file.h"
#include "fs/io_error.h"
#include "fs/open_path.h"

namespace kiv::fs {

/// An opened directory. Records made from it share it as their `parent_dir` and view its
/// texts. Its entries never move once added, so that a walk can examine those read while the
/// rest are still being read (see `open_dir_entries`); once read it never changes (its lookup
/// index is built on first use, once).
class DirListing {
 public:
  DirListing(std::string path, std::optional<std::string> real_path);
  ~DirListing();
  DirListing(const DirListing&) = delete;
  DirListing& operator=(const DirListing&) = delete;

  /// The directory's path as it was given.
  std::string path;
  /// The canonical form of `path`, resolved once for the canonical paths of the entries.
  std::optional<std::string> real_path;

  /// The number of entries: every one but "." and "..", in the order the system returned them.
  /// A listing still to be read is read first (or waited for, while another thread reads it).
  std::size_t size() const {
    if (!complete_.load(std::memory_order_acquire))
      (void)settle();
    return count_.load(std::memory_order_acquire);
  }
  bool empty() const { return size() == 0; }
  /// Entry `i`: the directory's path joined with the entry's name (raw bytes), followed by
  /// a NUL byte that the view leaves out.
  std::string_view entry(std::size_t i) const {
    const char* start = start_of(i);
    return std::string_view(start, name_offset_ + name_length(start));
  }
  /// The raw name of entry `i`: `entry(i)` from `name_offset()` on.
  std::string_view entry_name(std::size_t i) const {
    const char* start = start_of(i);
    return std::string_view(start + name_offset_, name_length(start));
  }
  /// Where the name begins in every entry: the length of the joined directory path.
  std::size_t name_offset() const { return name_offset_; }
  /// Every entry, in order, as strings.
  std::vector<std::string> entries() const;
  /// True when `entry_path` is one of the entries (the same bytes as `entry` gives).
  bool contains(std::string_view entry_path) const;

  /// Adds an entry by its raw name; only while reading the directory.
  void add(std::string_view name);
  /// Gives back the room that adding kept for more, once the directory is read and nobody
  /// else looks at its entries yet: a listing waits for its entries' records while many
  /// others do.
  void finish_adding();

  /// Leaves the listing unread, `directory` open for reading it: for the functions that open
  /// directories.
  void hold_open(UniqueFd directory);
  /// For a listing opened and left unread (`open_dir_entries`): true for the one caller that
  /// is to read it now, with `read_more` and then `end_reading`. Any other thread that needs
  /// every entry waits for that reading to end.
  bool claim_reading() const;
  /// Reads the next piece of the directory (a few hundred entries or so); false once the
  /// directory is read to its end. Only for the thread that claimed the reading.
  IoResult<bool> read_more() const;
  /// The entries added so far: all of them once read, fewer while the claiming thread reads.
  std::size_t read_so_far() const { return count_.load(std::memory_order_acquire); }
  /// Ends the claimed reading, with the error that stopped it if any.
  void end_reading(std::optional<IoError> error) const;
  /// Reads the listing in full unless it is read already, or waits for the thread that
  /// reads it; the error that stopped the reading, if any.
  std::optional<IoError> settle() const;
  /// About how many entries the directory holds, by its size on the file system; a guess
  /// that may fall short (not every file system counts its size in the entries' bytes).
  std::size_t expected_size() const;

 private:
  friend IoResult<std::shared_ptr<const DirListing>> open_dir_entries(
      std::string path, std::optional<std::string> known_real_path);
  friend IoResult<std::shared_ptr<const DirListing>> read_dir_entries(
      std::string path, std::optional<std::string> known_real_path);

  // Entry `i` starts at a pointer kept in chunk k, whose size doubles with k: the chunks
  // never move, and no table of them has to grow.
  static constexpr unsigned kFirstChunkBits = 6;
  static constexpr unsigned kChunks = 48;
  static std::size_t chunk_of(std::size_t i) {
    return static_cast<std::size_t>(std::bit_width((i >> kFirstChunkBits) + 1)) - 1;
  }
  static std::size_t chunk_start(std::size_t k) {
    return ((std::size_t{1} << k) - 1) << kFirstChunkBits;
  }
  // Each entry's bytes follow the length of its name, in a byte: names are at most 255
  // bytes long, and a longer one (which no system returns) is measured.
  static constexpr unsigned char kLongName = 255;
  std::size_t name_length(const char* start) const {
    const auto length = static_cast<unsigned char>(start[-1]);
    return length != kLongName ? length : std::strlen(start + name_offset_);
  }
  const char* start_of(std::size_t i) const {
    const std::size_t k = chunk_of(i);
    return chunks_[k][i - chunk_start(k)];
  }
  // Room for `bytes` more in the current block, taking a new one when it lacks it.
  void reserve_bytes(std::size_t bytes);
  // Places for the starts of `count` entries in all.
  void reserve_entries(std::size_t count);
  // Adds one name to the room reserved.
  void add_reserved(std::string_view name);
  // Adds the entries of one getdents64 buffer.
  void add_buffer(const char* buffer, std::size_t length);
  // Returns the room kept past the last entry of the last block and chunk.
  void trim();

  // The entries' bytes, in blocks that never move while the directory is read.
  std::vector<char*> blocks_;
  char* block_end_ = nullptr;
  char* block_used_ = nullptr;
  // The entries' bytes so far, and the first entry of the current block.
  std::size_t bytes_ = 0;
  std::size_t block_first_ = 0;
  const char** chunks_[kChunks] = {};
  std::size_t capacity_ = 0;
  std::atomic<std::size_t> count_{0};
  std::size_t name_offset_ = 0;

  // The reading of a listing opened and left unread.
  struct Reading;
  mutable std::unique_ptr<Reading> reading_;
  mutable std::atomic<bool> complete_{true};
  mutable std::mutex reading_lock_;
  mutable std::condition_variable read_signal_;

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

/// Opens `path` and leaves its entries for the walk that lists it, which examines the first
/// while it reads the others; whoever else needs them all first reads them (`size`). An error
/// met while reading them comes out of that reading. The listing holds a descriptor until it
/// is read: the caller keeps few such at once.
IoResult<std::shared_ptr<const DirListing>> open_dir_entries(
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
  /// A reader of a listing that its caller is still reading: it settles nothing itself; the
  /// reading thread asks `admits` of each entry read, and `read_slot` examines one.
  struct WhileReading {};
  DirEntryReader(std::shared_ptr<const DirListing> listing, const DirWalkSettings& settings,
                 WhileReading);
  DirEntryReader(const DirEntryReader&) = delete;
  DirEntryReader& operator=(const DirEntryReader&) = delete;

  /// The number of items.
  std::size_t size() const { return dots_ + entries_.size(); }
  /// Item `i`: the record, with its status record read now, or the error of reading it.
  DirItem read(std::size_t i) const;

  /// The items "." and ".." that come first: 2 or 0.
  std::size_t dots() const { return dots_; }
  /// Whether the listing's entry `index` passes the dot and git tests. Only on one thread.
  bool admits(std::size_t index);
  /// Slot `slot` of a listing read while it is walked: the dots first, then the listing's
  /// entry `slot - dots()`, whether it passed the tests or not.
  DirItem read_slot(std::size_t slot) const;

 private:
  DirItem dot_entry(std::string path, std::string name, std::string error_path) const;
  DirItem read_entry(std::size_t index) const;
  IoResult<Metadata> entry_metadata(std::size_t index) const;

  std::shared_ptr<const DirListing> listing_;
  DirWalkSettings settings_;
  // 2 when "." and ".." come first, else 0.
  std::size_t dots_ = 0;
  // The listing's indices of the entries that passed the tests, in reading order.
  std::vector<std::uint32_t> entries_;
  // What git ignores here, asked when the first entry needs it.
  std::unique_ptr<const GitIgnoredEntries> git_ignored_;
  bool asked_git_ = false;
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
