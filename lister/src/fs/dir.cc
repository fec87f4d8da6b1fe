// Reading a directory and walking its entries.
#include "fs/dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "fs/io_counts.h"
#include "fs/path.h"
#include "text/logger.h"
#include "text/quote.h"
#include "text/utf8.h"

namespace kiv::fs {

namespace {

constexpr std::string_view kDirLog = "kiv::fs::dir";
constexpr std::string_view kFileLog = "kiv::fs::file";

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

// opendir for a path of any length; null with errno set.
DIR* open_directory(std::string_view path) {
  UniqueFd fd(open_path(path, O_RDONLY | O_DIRECTORY));
  if (!fd)
    return nullptr;
  DIR* dir = fdopendir(fd.get());
  if (dir)
    fd.release();
  return dir;
}

}  // namespace

DirListing::DirListing(std::string path_given, std::optional<std::string> real)
    : path(std::move(path_given)), real_path(std::move(real)) {
  // Every entry is joined the same way: its name starts where an empty name would.
  name_offset_ = join_path(path, "").size();
}

std::string_view DirListing::entry(std::size_t i) const {
  const std::size_t start = starts_[i];
  const std::size_t end = i + 1 < starts_.size() ? starts_[i + 1] : bytes_.size();
  return std::string_view(bytes_.data() + start, end - start - 1);
}

void DirListing::add(std::string_view name) {
  const std::size_t at = bytes_.size();
  *starts_.append(1) = at;
  // The directory's path, "/" when it takes one, the name and a NUL, in one step.
  char* out = bytes_.append(name_offset_ + name.size() + 1);
  std::memcpy(out, path.data(), path.size());
  if (name_offset_ > path.size())
    out[path.size()] = '/';
  std::memcpy(out + name_offset_, name.data(), name.size());
  out[name_offset_ + name.size()] = '\0';
}

void DirListing::finish_adding() {
  bytes_.shrink_to_fit();
  starts_.shrink_to_fit();
}

std::vector<std::string> DirListing::entries() const {
  std::vector<std::string> all;
  all.reserve(size());
  for (std::size_t i = 0; i < size(); ++i)
    all.emplace_back(entry(i));
  return all;
}

bool DirListing::contains(std::string_view entry_path) const {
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

IoResult<std::shared_ptr<const DirListing>> read_dir_entries(
    std::string path, std::optional<std::string> known_real_path) {
  if (log::enabled(log::Level::Info))
    log::info(kDirLog, "Reading directory {}", quote_os_str(path));
  count_io(IoCall::OpenDirectory);
  std::unique_ptr<DIR, DirCloser> dir(open_directory(path));
  if (!dir)
    return fail(IoError::from_errno(errno));
  std::optional<std::string> real_path =
      known_real_path ? std::move(known_real_path) : canonical_path(path.c_str());
  auto listing = std::make_shared<DirListing>(std::move(path), std::move(real_path));
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir.get());
    if (!entry) {
      if (errno != 0)
        return fail(IoError::from_errno(errno));
      break;
    }
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
      continue;
    listing->add(name);
  }
  listing->finish_adding();
  if (log::enabled(log::Level::Info))
    log::info(kDirLog, "Read directory success {}", quote_os_str(listing->path));
  return std::shared_ptr<const DirListing>(std::move(listing));
}

DirEntryReader::DirEntryReader(std::shared_ptr<const DirListing> listing,
                               const DirWalkSettings& settings)
    : listing_(std::move(listing)), settings_(settings) {
  dots_ = settings.start == DirPhase::Dot ? 2 : 0;
  entries_.reserve(listing_->size());
  // What git ignores here, asked once, when the first entry needs it.
  std::unique_ptr<const GitIgnoredEntries> git_ignored;
  bool asked_git = false;
  for (std::size_t index = 0; index < listing_->size(); ++index) {
    // A name that is not UTF-8 is shown with U+FFFD in place of its bad bytes, which never
    // turns a first byte into a "." or one into anything else.
    const std::string_view name = listing_->entry_name(index);
    if (!settings_.show_dotfiles && !name.empty() && name[0] == '.')
      continue;
    if (settings_.hide_git_ignored && settings_.git_cache) {
      if (!asked_git) {
        asked_git = true;
        git_ignored = settings_.git_cache->entries_of(*listing_);
      }
      if (git_ignored && git_ignored->is_ignored(name))
        continue;
    }
    entries_.push_back(static_cast<std::uint32_t>(index));
  }
  if (!entries_.empty())
    directory_ = UniqueFd(open_path(listing_->path, O_PATH | O_DIRECTORY));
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
  fields.absolute_path = name == "." ? listing_->real_path : canonical_path(path.c_str());
  fields.name = std::move(name);
  fields.path = std::move(path);
  fields.parent_dir = listing_;
  fields.is_dot_entry = true;
  return FileEntry(std::move(fields));
}

DirItem DirEntryReader::read(std::size_t i) const {
  if (i < dots_) {
    if (i == 0)
      return dot_entry(listing_->path, ".", ".");
    std::string path = join_path(listing_->path, "..");
    std::string error_path = path;
    return dot_entry(std::move(path), "..", std::move(error_path));
  }
  const std::size_t index = entries_[i - dots_];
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
  reader_.reset();
  return std::nullopt;
}

}  // namespace kiv::fs
