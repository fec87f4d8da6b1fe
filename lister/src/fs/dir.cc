// Reading a directory and walking its entries.
#include "fs/dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "fs/io_counts.h"
#include "fs/path.h"
#include "text/logger.h"
#include "text/quote.h"
#include "text/utf8.h"

namespace kiv::fs {

namespace {

constexpr std::string_view kDirLog = "kiv::fs::dir";
constexpr std::string_view kFileLog = "kiv::fs::file";

// What one getdents64 call may fill: about a thousand entries of short names.
constexpr std::size_t kReadBuffer = 32u << 10;
// The blocks of a large directory's entries grow to this size.
constexpr std::size_t kLargestBlock = 256u << 10;

// Lets a unique_ptr own the stream, so that each early return below still closes the directory.
struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

// opendir for a path of any length; null with errno set.
DIR* open_directory(std::string_view path) {
  UniqueFd fd(open_path(path, O_RDONLY | O_DIRECTORY));
  if (!fd)
    return nullptr;
  // On success the stream takes over the descriptor, and closedir will close it. It is released
  // only then: after a failure the UniqueFd still owns it and closes it.
  DIR* dir = fdopendir(fd.get());
  if (dir)
    fd.release();
  return dir;
}

}  // namespace

struct DirListing::Reading {
  UniqueFd directory;
  // What the next getdents64 call fills.
  std::unique_ptr<char[]> buffer;
  // The directory's size as the file system gives it, for `expected_size`.
  std::uint64_t directory_bytes = 0;
  bool claimed = false;
  std::optional<IoError> error;
};

// The offset is computed once here, from the member, because the parameter has been moved from by
// then. It exceeds the path's length by one when a "/" has to be put in, and that difference is
// what add() and contains() test.
DirListing::DirListing(std::string path_given, std::optional<std::string> real)
    : path(std::move(path_given)), real_path(std::move(real)) {
  // Every entry is joined the same way: its name starts where an empty name would.
  name_offset_ = join_path(path, "").size();
}

DirListing::~DirListing() {
  for (char* block : blocks_)
    std::free(block);
  for (const char** chunk : chunks_)
    std::free(static_cast<void*>(chunk));
}

void DirListing::reserve_bytes(std::size_t bytes) {
  if (static_cast<std::size_t>(block_end_ - block_used_) >= bytes)
    return;
  // The first block holds exactly what the first piece read needs, so that a small
  // directory, read in one piece, keeps no room to spare; the next ones double up to a bound.
  const std::size_t size = std::max(bytes, std::min(kLargestBlock, bytes_));
  char* block = static_cast<char*>(std::malloc(size));
  if (!block)
    throw std::bad_alloc();
  try {
    blocks_.push_back(block);
  } catch (...) {
    std::free(block);
    throw;
  }
  block_used_ = block;
  block_end_ = block + size;
  block_first_ = count_.load(std::memory_order_relaxed);
}

void DirListing::reserve_entries(std::size_t count) {
  while (capacity_ < count) {
    const std::size_t k = chunk_of(capacity_);
    if (k >= kChunks)
      throw std::bad_alloc();
    const std::size_t size = chunk_start(k + 1) - chunk_start(k);
    void* chunk = std::malloc(size * sizeof(const char*));
    if (!chunk)
      throw std::bad_alloc();
    chunks_[k] = static_cast<const char**>(chunk);
    capacity_ = chunk_start(k + 1);
  }
}

void DirListing::add_reserved(std::string_view name) {
  // The name's length, the directory's path, "/" when it takes one, the name and a NUL, in
  // one step.
  *block_used_ = static_cast<char>(std::min<std::size_t>(name.size(), kLongName));
  char* out = block_used_ + 1;
  std::memcpy(out, path.data(), path.size());
  if (name_offset_ > path.size())
    out[path.size()] = '/';
  std::memcpy(out + name_offset_, name.data(), name.size());
  out[name_offset_ + name.size()] = '\0';
  const std::size_t length = name_offset_ + name.size() + 2;
  block_used_ += length;
  bytes_ += length;
  const std::size_t at = count_.load(std::memory_order_relaxed);
  const std::size_t k = chunk_of(at);
  chunks_[k][at - chunk_start(k)] = out;
  // Published with the entry's bytes: whoever sees the count sees them.
  count_.store(at + 1, std::memory_order_release);
}

void DirListing::add(std::string_view name) {
  reserve_bytes(name_offset_ + name.size() + 2);
  reserve_entries(count_.load(std::memory_order_relaxed) + 1);
  add_reserved(name);
}

namespace {

bool is_dot_or_dot_dot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

}  // namespace

void DirListing::add_buffer(const char* buffer, std::size_t length) {
  // Measured first, so that the piece's entries take one reservation each of bytes and of
  // places.
  std::size_t bytes = 0;
  std::size_t entries = 0;
  for (std::size_t at = 0; at < length;) {
    const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
    at += entry->d_reclen;
    if (is_dot_or_dot_dot(entry->d_name))
      continue;
    bytes += name_offset_ + std::strlen(entry->d_name) + 2;
    ++entries;
  }
  reserve_bytes(bytes);
  reserve_entries(count_.load(std::memory_order_relaxed) + entries);
  for (std::size_t at = 0; at < length;) {
    const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
    at += entry->d_reclen;
    if (!is_dot_or_dot_dot(entry->d_name))
      add_reserved(entry->d_name);
  }
}

void DirListing::trim() {
  const std::size_t count = count_.load(std::memory_order_relaxed);
  if (!blocks_.empty() && block_used_ != block_end_) {
    // Moved to a block of its own size: the entries in it point to their new place.
    char* old = blocks_.back();
    const std::size_t used = static_cast<std::size_t>(block_used_ - old);
    char* block = static_cast<char*>(std::malloc(std::max<std::size_t>(used, 1)));
    if (block) {
      std::memcpy(block, old, used);
      for (std::size_t i = block_first_; i < count; ++i) {
        const std::size_t k = chunk_of(i);
        const char*& start = chunks_[k][i - chunk_start(k)];
        start = block + (start - old);
      }
      std::free(old);
      blocks_.back() = block;
      block_used_ = block_end_ = block + used;
    }
  }
  if (capacity_ > count && count > 0) {
    const std::size_t k = chunk_of(count - 1);
    const std::size_t used = count - chunk_start(k);
    if (void* chunk = std::realloc(static_cast<void*>(chunks_[k]), used * sizeof(const char*))) {
      chunks_[k] = static_cast<const char**>(chunk);
      capacity_ = count;
    }
  } else if (count == 0 && chunks_[0]) {
    std::free(static_cast<void*>(chunks_[0]));
    chunks_[0] = nullptr;
    capacity_ = 0;
  }
}

void DirListing::finish_adding() {
  trim();
}

bool DirListing::claim_reading() const {
  const std::lock_guard<std::mutex> hold(reading_lock_);
  if (complete_.load(std::memory_order_relaxed) || !reading_ || reading_->claimed)
    return false;
  reading_->claimed = true;
  return true;
}

IoResult<bool> DirListing::read_more() const {
  // Only the thread that claimed the reading adds entries, and only at the end: the others
  // read those added before.
  auto* self = const_cast<DirListing*>(this);
  Reading& reading = *reading_;
  if (!reading.buffer)
    reading.buffer = std::make_unique<char[]>(kReadBuffer);
  for (;;) {
    const ssize_t got = getdents64(reading.directory.get(), reading.buffer.get(), kReadBuffer);
    if (got < 0) {
      if (errno == EINTR)
        continue;
      return fail(IoError::from_errno(errno));
    }
    if (got == 0)
      return false;
    self->add_buffer(reading.buffer.get(), static_cast<std::size_t>(got));
    return true;
  }
}

void DirListing::end_reading(std::optional<IoError> error) const {
  {
    const std::lock_guard<std::mutex> hold(reading_lock_);
    reading_->error = error;
    reading_->directory = UniqueFd();
    reading_->buffer.reset();
    complete_.store(true, std::memory_order_release);
  }
  read_signal_.notify_all();
  if (!error && log::enabled(log::Level::Info))
    log::info(kDirLog, "Read directory success {}", quote_os_str(path));
}

std::optional<IoError> DirListing::settle() const {
  std::unique_lock<std::mutex> hold(reading_lock_);
  if (!complete_.load(std::memory_order_relaxed) && !reading_->claimed) {
    reading_->claimed = true;
    hold.unlock();
    std::optional<IoError> error;
    try {
      for (;;) {
        IoResult<bool> more = read_more();
        if (!more) {
          error = more.error();
          break;
        }
        if (!more.value())
          break;
      }
    } catch (...) {
      end_reading(IoError::from_errno(ENOMEM));
      throw;
    }
    end_reading(error);
    return error;
  }
  read_signal_.wait(hold, [this] { return complete_.load(std::memory_order_relaxed); });
  return reading_ ? reading_->error : std::nullopt;
}

std::size_t DirListing::expected_size() const {
  const std::size_t count = count_.load(std::memory_order_relaxed);
  if (!reading_ || count == 0)
    return count;
  // A record of ext4 and its kind: 8 bytes and the name, rounded up to 4 bytes.
  const std::size_t name = bytes_ / count - name_offset_ - 2;
  const std::size_t record = 8 + ((name + 3) & ~std::size_t{3});
  return std::max<std::size_t>(count, reading_->directory_bytes / record);
}

std::vector<std::string> DirListing::entries() const {
  std::vector<std::string> all;
  all.reserve(size());
  for (std::size_t i = 0; i < size(); ++i)
    all.emplace_back(entry(i));
  return all;
}

bool DirListing::contains(std::string_view entry_path) const {
  // A walk may ask while the directory is still being read: the answer needs every entry.
  if (!complete_.load(std::memory_order_acquire))
    (void)settle();
  // The directory's path, and the "/" after it when the entries have one.
  if (entry_path.size() < name_offset_ || !entry_path.starts_with(path) ||
      (name_offset_ > path.size() && entry_path[path.size()] != '/'))
    return false;
  std::call_once(index_once_, [this] {
    by_name_.resize(size());
    for (std::size_t i = 0; i < size(); ++i)
      by_name_[i] = i;
    std::sort(by_name_.begin(), by_name_.end(),
              [this](std::size_t a, std::size_t b) { return entry_name(a) < entry_name(b); });
  });
  const std::string_view name = entry_path.substr(name_offset_);
  const auto found = std::lower_bound(
      by_name_.begin(), by_name_.end(), name,
      [this](std::size_t i, std::string_view wanted) { return entry_name(i) < wanted; });
  return found != by_name_.end() && entry_name(*found) == name;
}

// False also stands for a directory that cannot be opened or read, so true means that it was read
// to the end and held nothing but "." and "..".
bool directory_is_empty(const std::string& path) {
  log::trace(kFileLog, "is_empty_directory: reading dir");
  // The same log lines as a full reading of the directory, which this stands for.
  if (log::enabled(log::Level::Info))
    log::info(kDirLog, "Reading directory {}", quote_os_str(path));
  count_io(IoCall::OpenDirectory);
  std::unique_ptr<DIR, DirCloser> dir(open_directory(path));
  if (!dir)
    return false;
  // One entry answers the question: a huge directory is not read to its end.
  bool found = false;
  while (!found) {
    // readdir returns null both at the end and on an error, and only errno tells them apart. It is
    // cleared before each call so that an older value is not taken for a failure.
    errno = 0;
    const dirent* entry = readdir(dir.get());
    if (!entry)
      break;
    std::string_view name = entry->d_name;
    found = name != "." && name != "..";
  }
  if (!found && errno != 0)
    return false;
  if (log::enabled(log::Level::Info))
    log::info(kDirLog, "Read directory success {}", quote_os_str(path));
  return !found;
}

std::optional<IoError> directory_open_error(std::string_view path) {
  const UniqueFd fd(open_path(path, O_RDONLY | O_DIRECTORY));
  if (!fd)
    return IoError::from_errno(errno);
  return std::nullopt;
}

IoResult<std::shared_ptr<const DirListing>> read_dir_entries(std::string path) {
  return read_dir_entries(std::move(path), std::nullopt);
}

namespace {

// Opens the directory at `path` and makes its listing, left unread.
IoResult<std::shared_ptr<DirListing>> opened_listing(std::string path,
                                                     std::optional<std::string> known_real_path,
                                                     std::uint64_t* directory_bytes) {
  if (log::enabled(log::Level::Info))
    log::info(kDirLog, "Reading directory {}", quote_os_str(path));
  count_io(IoCall::OpenDirectory);
  UniqueFd directory(open_path(path, O_RDONLY | O_DIRECTORY));
  if (!directory)
    return fail(IoError::from_errno(errno));
  if (directory_bytes) {
    struct stat status {};
    if (fstat(directory.get(), &status) == 0 && status.st_size > 0)
      *directory_bytes = static_cast<std::uint64_t>(status.st_size);
  }
  std::optional<std::string> real_path =
      known_real_path ? std::move(known_real_path) : canonical_path(path.c_str());
  auto listing = std::make_shared<DirListing>(std::move(path), std::move(real_path));
  listing->hold_open(std::move(directory));
  return listing;
}

}  // namespace

void DirListing::hold_open(UniqueFd directory) {
  reading_ = std::make_unique<Reading>();
  reading_->directory = std::move(directory);
  complete_.store(false, std::memory_order_relaxed);
}

IoResult<std::shared_ptr<const DirListing>> read_dir_entries(
    std::string path, std::optional<std::string> known_real_path) {
  IoResult<std::shared_ptr<DirListing>> opened =
      opened_listing(std::move(path), std::move(known_real_path), nullptr);
  if (!opened)
    return fail(opened.error());
  std::shared_ptr<DirListing> listing = std::move(opened).value();
  if (std::optional<IoError> error = listing->settle())
    return fail(*error);
  listing->finish_adding();
  return std::shared_ptr<const DirListing>(std::move(listing));
}

IoResult<std::shared_ptr<const DirListing>> open_dir_entries(
    std::string path, std::optional<std::string> known_real_path) {
  std::uint64_t directory_bytes = 0;
  IoResult<std::shared_ptr<DirListing>> opened =
      opened_listing(std::move(path), std::move(known_real_path), &directory_bytes);
  if (!opened)
    return fail(opened.error());
  std::shared_ptr<DirListing> listing = std::move(opened).value();
  listing->reading_->directory_bytes = directory_bytes;
  return std::shared_ptr<const DirListing>(std::move(listing));
}

DirEntryReader::DirEntryReader(std::shared_ptr<const DirListing> listing,
                               const DirWalkSettings& settings)
    : listing_(std::move(listing)), settings_(settings) {
  dots_ = settings.start == DirPhase::Dot ? 2 : 0;
  const std::size_t count = listing_->size();
  entries_.reserve(count);
  for (std::size_t index = 0; index < count; ++index) {
    if (admits(index))
      entries_.push_back(static_cast<std::uint32_t>(index));
  }
  git_ignored_.reset();
  if (!entries_.empty())
    directory_ = UniqueFd(open_path(listing_->path, O_PATH | O_DIRECTORY));
}

DirEntryReader::DirEntryReader(std::shared_ptr<const DirListing> listing,
                               const DirWalkSettings& settings, WhileReading)
    : listing_(std::move(listing)), settings_(settings) {
  dots_ = settings.start == DirPhase::Dot ? 2 : 0;
  directory_ = UniqueFd(open_path(listing_->path, O_PATH | O_DIRECTORY));
}

bool DirEntryReader::admits(std::size_t index) {
  // A name that is not UTF-8 is shown with U+FFFD in place of its bad bytes, which never
  // turns a first byte into a "." or one into anything else.
  const std::string_view name = listing_->entry_name(index);
  if (!settings_.show_dotfiles && !name.empty() && name[0] == '.')
    return false;
  if (settings_.hide_git_ignored && settings_.git_cache) {
    // What git ignores here, asked once, when the first entry needs it.
    if (!asked_git_) {
      asked_git_ = true;
      git_ignored_ = settings_.git_cache->entries_of(*listing_);
    }
    if (git_ignored_ && git_ignored_->is_ignored(name))
      return false;
  }
  return true;
}

IoResult<Metadata> DirEntryReader::entry_metadata(std::size_t index) const {
  if (!directory_)
    return read_metadata(std::string(listing_->entry(index)), Follow::NoFinalLink);
  return read_metadata_at(directory_.get(), listing_->entry_name(index).data(),
                          Follow::NoFinalLink);
}

DirItem DirEntryReader::dot_entry(std::string path, std::string name,
                                  std::string error_path) const {
  FileEntryFields fields;
  fields.ext = extension_of_path(path);
  if (log::enabled(log::Level::Debug))
    log::debug(kFileLog, "Statting file {}", quote_os_str(path));
  IoResult<Metadata> metadata = read_metadata(path, Follow::NoFinalLink);
  if (!metadata)
    return DirEntryError{std::move(error_path), metadata.error()};
  fields.metadata = metadata.value();
  // The listing already holds the real path of ".", while ".." has to be resolved. Both this and
  // the name test need the strings that are moved away just below.
  fields.absolute_path = name == "." ? listing_->real_path : canonical_path(path.c_str());
  fields.name = std::move(name);
  fields.path = std::move(path);
  fields.parent_dir = listing_;
  fields.is_dot_entry = true;
  return FileEntry(std::move(fields));
}

DirItem DirEntryReader::read(std::size_t i) const {
  return i < dots_ ? read_slot(i) : read_entry(entries_[i - dots_]);
}

DirItem DirEntryReader::read_slot(std::size_t slot) const {
  if (slot >= dots_)
    return read_entry(slot - dots_);
  if (slot == 0)
    return dot_entry(listing_->path, ".", ".");
  std::string path = join_path(listing_->path, "..");
  std::string error_path = path;
  return dot_entry(std::move(path), "..", std::move(error_path));
}

DirItem DirEntryReader::read_entry(std::size_t index) const {
  const std::string_view raw_name = listing_->entry_name(index);
  // The name is the entry's own bytes unless they are not UTF-8.
  std::optional<std::string> lossy_name;
  if (!utf8::is_valid(raw_name))
    lossy_name = utf8::to_lossy(raw_name);
  const std::string_view path = listing_->entry(index);
  if (log::enabled(log::Level::Debug))
    log::debug(kFileLog, "Statting file {}", quote_os_str(path));
  IoResult<Metadata> metadata = entry_metadata(index);
  if (!metadata)
    return DirEntryError{std::string(path), metadata.error()};
  return FileEntry::listed(listing_, index, std::move(lossy_name), metadata.value(),
                           settings_.deref_links);
}

DirFileIter::DirFileIter(std::shared_ptr<const DirListing> listing, const DirWalkSettings& settings)
    : reader_(std::in_place, std::move(listing), settings) {}

std::optional<DirItem> DirFileIter::next() {
  if (!reader_)
    return std::nullopt;
  if (position_ < reader_->size())
    return reader_->read(position_++);
  // Dropping the reader at the end closes its directory descriptor and gives up its share of the
  // listing. Further calls keep returning nothing.
  reader_.reset();
  return std::nullopt;
}

}  // namespace kiv::fs
