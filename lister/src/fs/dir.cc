// Reading a directory and walking its entries.
#include "fs/dir.h"

#include <dirent.h>

#include <cerrno>
#include <cstring>

#include "fs/path.h"
#include "logger.h"
#include "quote.h"

namespace kiv::fs {

namespace {

constexpr std::string_view kDirLog = "kiv::fs::dir";
constexpr std::string_view kFileLog = "kiv::fs::file";

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

}  // namespace

IoResult<std::shared_ptr<const DirListing>> read_dir_entries(std::string path) {
  if (log::enabled(log::Level::Info))
    log::info(kDirLog, "Reading directory {}", quote_os_str(path));
  std::unique_ptr<DIR, DirCloser> dir(opendir(path.c_str()));
  if (!dir)
    return fail(IoError::from_errno(errno));
  auto listing = std::make_shared<DirListing>();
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
    listing->entries.push_back(join_path(path, name));
  }
  listing->real_path = canonical_path(path);
  listing->path = std::move(path);
  if (log::enabled(log::Level::Info))
    log::info(kDirLog, "Read directory success {}", quote_os_str(listing->path));
  return std::shared_ptr<const DirListing>(std::move(listing));
}

DirWalkSettings walk_settings(const options::FileFilter& filter, bool deref_links,
                              const GitIgnoreCheck* git_cache, EntryReads reads) {
  using options::DotFilter;
  DirWalkSettings settings;
  settings.start =
      filter.dot_filter == DotFilter::DotfilesAndDots ? DirPhase::Dot : DirPhase::Entries;
  settings.show_dotfiles = filter.dot_filter != DotFilter::JustFiles;
  settings.hide_git_ignored = filter.git_ignore == options::GitIgnoreMode::CheckAndIgnore;
  settings.git_cache = git_cache;
  settings.deref_links = deref_links;
  settings.reads = reads;
  return settings;
}

DirFileIter::DirFileIter(std::shared_ptr<const DirListing> listing, const DirWalkSettings& settings)
    : listing_(std::move(listing)), settings_(settings), phase_(settings.start) {}

DirItem DirFileIter::dot_entry(std::string path, std::string name, std::string error_path) const {
  FileEntryFields fields;
  fields.ext = extension_of_path(path);
  if (log::enabled(log::Level::Debug))
    log::debug(kFileLog, "Statting file {}", quote_os_str(path));
  IoResult<Metadata> metadata = read_metadata(path, Follow::NoFinalLink);
  if (!metadata)
    return DirEntryError{std::move(error_path), metadata.error()};
  fields.metadata = metadata.value();
  if (settings_.reads.extended_attributes)
    fields.extended_attributes = read_extended_attributes(path);
  fields.absolute_path = name == "." ? listing_->real_path : canonical_path(path);
  fields.name = std::move(name);
  fields.path = std::move(path);
  fields.parent_dir = listing_;
  fields.is_dot_entry = true;
  return FileEntry(std::move(fields));
}

std::optional<DirItem> DirFileIter::next() {
  switch (phase_) {
    case DirPhase::Dot:
      phase_ = DirPhase::DotDot;
      return dot_entry(listing_->path, ".", ".");
    case DirPhase::DotDot: {
      phase_ = DirPhase::Entries;
      std::string path = join_path(listing_->path, "..");
      std::string error_path = path;
      return dot_entry(std::move(path), "..", std::move(error_path));
    }
    case DirPhase::Entries:
      break;
  }
  while (position_ < listing_->entries.size()) {
    const std::string& path = listing_->entries[position_++];
    std::string name = file_name_of_path(path);
    if (!settings_.show_dotfiles && !name.empty() && name[0] == '.')
      continue;
    if (settings_.hide_git_ignored && settings_.git_cache && settings_.git_cache->is_ignored(path))
      continue;
    IoResult<FileEntry> file =
        make_file_entry(path, std::move(name), listing_, settings_.deref_links, settings_.reads);
    if (!file)
      return DirEntryError{path, file.error()};
    return std::move(file).value();
  }
  return std::nullopt;
}

}  // namespace kiv::fs
