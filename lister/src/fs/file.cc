// The lister's record of one file.
#include "fs/file.h"

#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <variant>

#include "fs/dir.h"
#include "fs/io_counts.h"
#include "fs/mounts.h"
#include "fs/path.h"
#include "text/logger.h"
#include "text/quote.h"

namespace kiv::fs {

namespace {

constexpr std::string_view kLog = "kiv::fs::file";

// `path` must be followed by a NUL byte, as a record's path is.
IoResult<std::string> read_link_text(std::string_view path) {
  std::string buffer(256, '\0');
  for (;;) {
    count_io(IoCall::ReadLink);
    const ssize_t length = readlink(path.data(), buffer.data(), buffer.size());
    if (length < 0)
      return fail(IoError::from_errno(errno));
    // A text that fills the buffer may have been cut: try again with room to spare.
    if (static_cast<std::size_t>(length) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(length));
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

// Where a relative link text is read from: the directory the link was listed in, else the
// link's own path without its last component, else (for "/") the path itself.
std::string link_target_path(const FileEntry& link, const std::string& text) {
  if (!text.empty() && text[0] == '/')
    return text;
  if (link.parent_dir())
    return join_path(link.parent_dir()->path, text);
  if (const std::optional<std::string_view> parent = parent_path(link.path()))
    return join_path(*parent, text);
  return join_path(link.path(), text);
}

}  // namespace

PermissionFlags PermissionFlags::of_mode(std::uint32_t mode) {
  PermissionFlags f;
  f.user_read = mode & 0400;
  f.user_write = mode & 0200;
  f.user_execute = mode & 0100;
  f.group_read = mode & 040;
  f.group_write = mode & 020;
  f.group_execute = mode & 010;
  f.other_read = mode & 04;
  f.other_write = mode & 02;
  f.other_execute = mode & 01;
  f.sticky = mode & 01000;
  f.setgid = mode & 02000;
  f.setuid = mode & 04000;
  return f;
}

LinkTarget LinkTarget::ok(FileEntry target) {
  return LinkTarget(Kind::Ok, std::move(target), {}, IoError::invalid_data());
}

LinkTarget LinkTarget::broken(std::string link_text) {
  return LinkTarget(Kind::Broken, std::nullopt, std::move(link_text), IoError::invalid_data());
}

LinkTarget LinkTarget::err(IoError error) {
  return LinkTarget(Kind::Err, std::nullopt, {}, error);
}

FileEntry::FileEntry(FileEntryFields fields)
    : metadata_(fields.metadata),
      parent_dir_(std::move(fields.parent_dir)),
      own_name_(true),
      is_dot_entry_(fields.is_dot_entry),
      deref_links_(fields.deref_links),
      is_link_target_(fields.is_link_target) {
  Found found;
  if (fields.extended_attributes) {
    attributes_known_ = true;
    found.attributes = std::move(*fields.extended_attributes);
  }
  auto own =
      std::make_shared<OwnTexts>(OwnTexts{std::move(fields.path), std::move(fields.name),
                                          std::move(fields.ext), std::move(fields.absolute_path)});
  found.own = std::move(own);
  found_ = std::make_shared<const Found>(std::move(found));
}

FileEntry FileEntry::listed(std::shared_ptr<const DirListing> listing, std::size_t index,
                            std::optional<std::string> lossy_name, const Metadata& metadata,
                            bool deref_links) {
  FileEntry file;
  file.index_ = static_cast<std::uint32_t>(index);
  if (lossy_name) {
    auto own = std::make_shared<OwnTexts>();
    own->name = std::move(*lossy_name);
    file.found_ = std::make_shared<const Found>(Found{.own = std::move(own)});
    file.own_name_ = true;
  }
  file.metadata_ = metadata;
  file.parent_dir_ = std::move(listing);
  file.listed_ = true;
  file.deref_links_ = deref_links;
  return file;
}

std::string_view FileEntry::path() const {
  if (listed_)
    return parent_dir_->entry(index_);
  return found_ ? std::string_view(found_->own->path) : std::string_view();
}

std::string_view FileEntry::name() const {
  if (own_name_)
    return found_->own->name;
  return listed_ ? parent_dir_->entry_name(index_) : path();
}

std::optional<std::string> FileEntry::ext() const {
  if (!listed_)
    return found_->own->ext;
  return extension_of_name(name());
}

std::optional<std::string> FileEntry::absolute_path() const {
  if (!listed_)
    return found_->own->absolute_path;
  if (found_ && found_->link && found_->link->canonical_path_known)
    return found_->link->canonical_path;
  // An entry that is not a link lies in its directory: the directory's canonical path (made
  // once for all its entries) with the entry's own name. A link leads elsewhere, which only
  // resolving it tells; that is left until someone asks.
  const std::optional<std::string>& directory = parent_dir_->real_path;
  if (!metadata_.is_symlink() && directory)
    return join_path(*directory, path().substr(parent_dir_->name_offset()));
  return canonical_path(path().data());
}

std::vector<ExtendedAttribute> FileEntry::extended_attributes() const {
  if (attributes_known_)
    return found_ ? found_->attributes : std::vector<ExtendedAttribute>{};
  if (is_link_target_) {
    if (std::optional<std::string> absolute = absolute_path())
      return read_extended_attributes(*absolute);
  }
  return read_extended_attributes(std::string(path()));
}

std::optional<std::string> FileEntry::security_context() const {
  const auto copied = [](std::optional<std::string_view> context) {
    return context ? std::optional<std::string>(*context) : std::nullopt;
  };
  if (attributes_known_)
    return found_ ? copied(find_security_context(found_->attributes)) : std::nullopt;
  return copied(find_security_context(extended_attributes()));
}

LinkTarget FileEntry::follow_link() const {
  if (log::enabled(log::Level::Debug))
    log::debug(kLog, "Reading link {}", quote_os_str(path()));
  IoResult<std::string> text = read_link_text(path());
  if (!text)
    return LinkTarget::err(text.error());
  std::string target_path = link_target_path(*this, text.value());
  IoResult<Metadata> metadata = read_metadata(target_path, Follow::FinalLink);
  if (!metadata) {
    if (log::enabled(log::Level::Error)) {
      log::error(kLog, "Error following link {}: {}", quote_os_str(text.value()),
                 metadata.error().dump());
    }
    return LinkTarget::broken(std::move(text).value());
  }
  FileEntryFields fields;
  fields.name = file_name_of_path(text.value());
  fields.ext = extension_of_path(text.value());
  fields.path = std::move(text).value();
  fields.metadata = metadata.value();
  fields.absolute_path = std::move(target_path);
  fields.deref_links = deref_links_;
  fields.is_link_target = true;
  return LinkTarget::ok(FileEntry(std::move(fields)));
}

LinkTarget FileEntry::resolve_link_chain() const {
  LinkTarget result = follow_link();
  // The target's status record is read through every link, so this normally stops at once.
  while (result.is_ok() && result.target().metadata().is_symlink())
    result = result.target().follow_link();
  return result;
}

std::shared_ptr<const LinkFacts> FileEntry::link() const {
  if (!metadata_.is_symlink())
    return nullptr;
  if (found_ && found_->link)
    return found_->link;
  return follow_and_examine({}, 0);
}

bool FileEntry::resolves_to_directory() const {
  if (metadata_.is_directory())
    return true;
  if (!metadata_.is_symlink())
    return false;
  // Held while its target is read: an unexamined record's is made for this call alone.
  const std::shared_ptr<const LinkFacts> facts = link();
  const LinkTarget& target = facts->target;
  return target.is_ok() && target.target().resolves_to_directory();
}

const MountEntry* FileEntry::mount() const {
  return found_ ? found_->mount : nullptr;
}

bool FileEntry::is_empty_directory() const {
  switch (emptiness_) {
    case Emptiness::Empty:
      return true;
    case Emptiness::NotEmpty:
      return false;
    case Emptiness::Untested:
      break;
  }
  return metadata_.is_directory() && directory_is_empty(std::string(path()));
}

std::optional<Metadata> FileEntry::shown_metadata() const {
  if (!metadata_.is_symlink() || !deref_links_)
    return metadata_;
  const std::shared_ptr<const LinkFacts> facts = link();
  const LinkTarget& target = facts->target;
  if (!target.is_ok())
    return std::nullopt;
  return target.target().shown_metadata();
}

std::optional<std::uint32_t> FileEntry::effective_uid() const {
  if (const std::optional<Metadata> m = shown_metadata())
    return m->uid;
  return std::nullopt;
}

std::optional<std::uint32_t> FileEntry::effective_gid() const {
  if (const std::optional<Metadata> m = shown_metadata())
    return m->gid;
  return std::nullopt;
}

std::optional<PermissionFlags> FileEntry::permission_bits() const {
  if (const std::optional<Metadata> m = shown_metadata())
    return PermissionFlags::of_mode(m->mode);
  return std::nullopt;
}

std::optional<FileTime> FileEntry::time_modified() const {
  const std::optional<Metadata> m = shown_metadata();
  return m ? FileTime::from(m->modified) : std::nullopt;
}

std::optional<FileTime> FileEntry::time_changed() const {
  const std::optional<Metadata> m = shown_metadata();
  return m ? FileTime::from(m->changed) : std::nullopt;
}

std::optional<FileTime> FileEntry::time_accessed() const {
  const std::optional<Metadata> m = shown_metadata();
  return m ? FileTime::from(m->accessed) : std::nullopt;
}

std::optional<FileTime> FileEntry::time_created() const {
  const std::optional<Metadata> m = shown_metadata();
  return m && m->born ? FileTime::from(*m->born) : std::nullopt;
}

FileSize FileEntry::size_or_device() const {
  const Metadata& m = metadata_;
  if (m.is_symlink()) {
    // A working link shows what it leads to; a broken one its own size, or none when its
    // target's is asked for.
    const std::shared_ptr<const LinkFacts> facts = link();
    const LinkTarget& target = facts->target;
    if (target.is_ok())
      return target.target().size_or_device();
    return deref_links_ ? FileSize::none() : FileSize::of_bytes(m.size);
  }
  if (m.is(FileKind::CharDevice) || m.is(FileKind::BlockDevice))
    return FileSize::of_device(major(m.rdev), minor(m.rdev));
  if (m.is_directory())
    return FileSize::none();
  return FileSize::of_bytes(m.size);
}

IoResult<std::shared_ptr<const DirListing>> FileEntry::to_dir() const {
  log::trace(kLog, "to_dir: reading dir");
  // A listed directory's canonical path is its listing's with its name: known without asking.
  if (listed_ && metadata_.is_directory() && parent_dir_->real_path)
    return read_dir_entries(std::string(path()), absolute_path());
  return read_dir_entries(std::string(path()));
}

IoResult<std::shared_ptr<const DirListing>> FileEntry::open_dir() const {
  log::trace(kLog, "open_dir: opening dir");
  if (listed_ && metadata_.is_directory() && parent_dir_->real_path)
    return open_dir_entries(std::string(path()), absolute_path());
  return open_dir_entries(std::string(path()), std::nullopt);
}

namespace {

// Links followed from one record before the chain counts as a loop (the system's own limit).
constexpr int kMaxLinkDepth = 40;

}  // namespace

std::shared_ptr<const LinkFacts> FileEntry::follow_and_examine(const ExamineNeeds& needs,
                                                               int depth) const {
  LinkTarget followed =
      depth < kMaxLinkDepth ? follow_link() : LinkTarget::err(IoError::from_errno(ELOOP));
  if (followed.is_ok()) {
    // The target's status record was read through every link, so it is seldom a link itself;
    // when it is, the chain goes on from it. Only its style is shown: its mount, nothing else.
    FileEntry target = std::move(followed).take_target();
    target.examine_at_depth({}, depth + 1);
    followed = LinkTarget::ok(std::move(target));
  }
  LinkFacts facts{.target = std::move(followed)};
  if (listed_ && (needs.canonical_path || needs.mount_details)) {
    facts.canonical_path = canonical_path(path().data());
    facts.canonical_path_known = true;
  }
  return std::make_shared<const LinkFacts>(std::move(facts));
}

void FileEntry::examine_at_depth(const ExamineNeeds& needs, int depth) {
  // Most records find nothing worth keeping, and stay without.
  const auto keep = [this](auto&& add) {
    Found found = found_ ? *found_ : Found{};
    add(found);
    found_ = std::make_shared<const Found>(std::move(found));
  };
  if (metadata_.is_symlink() && !(found_ && found_->link)) {
    std::shared_ptr<const LinkFacts> link = follow_and_examine(needs, depth);
    keep([&](Found& found) { found.link = std::move(link); });
  }
  if (needs.extended_attributes && !attributes_known_) {
    std::vector<ExtendedAttribute> attributes = extended_attributes();
    if (!attributes.empty())
      keep([&](Found& found) { found.attributes = std::move(attributes); });
    attributes_known_ = true;
  }
  // After the link: a link's mount is that of its canonical path, which it may just have found.
  if (!mount_known_ && (metadata_.is_directory() || needs.mount_details)) {
    // Nothing is mounted anywhere when the table is empty: no path needs making then.
    if (needs.mounts && !needs.mounts->empty()) {
      const std::optional<std::string> absolute = absolute_path();
      if (const MountEntry* mount_entry = absolute ? needs.mounts->find(*absolute) : nullptr)
        keep([&](Found& found) { found.mount = mount_entry; });
    }
    mount_known_ = true;
  }
  // Only a directory with at most two links can be empty (each subdirectory adds one).
  if (needs.tests_emptiness && emptiness_ == Emptiness::Untested && metadata_.is_directory() &&
      metadata_.links <= 2 && needs.tests_emptiness(name())) {
    emptiness_ = directory_is_empty(std::string(path())) ? Emptiness::Empty : Emptiness::NotEmpty;
  }
}

FileEntry examine(FileEntry file, const ExamineNeeds& needs) {
  file.examine_at_depth(needs, 0);
  return file;
}

IoResult<FileEntry> make_file_entry(const std::string& path,
                                    std::shared_ptr<const DirListing> parent, bool deref_links) {
  FileEntryFields fields;
  const std::optional<PathComponent> last = last_component(path);
  const bool named = last && last->kind == ComponentKind::Normal;
  fields.name = file_name_of_path(path);
  fields.ext = named ? extension_of_name(fields.name) : std::nullopt;
  if (log::enabled(log::Level::Debug))
    log::debug(kLog, "Statting file {}", quote_os_str(path));
  IoResult<Metadata> metadata = read_metadata(path, Follow::NoFinalLink);
  if (!metadata)
    return fail(metadata.error());
  fields.metadata = metadata.value();
  // An entry that is not a link has the canonical path of its directory (resolved once for
  // all of them) with its own name: one realpath per directory instead of one per file.
  if (!fields.metadata.is_symlink() && parent && parent->real_path && named) {
    fields.absolute_path = join_path(*parent->real_path, last->bytes);
  } else {
    fields.absolute_path = canonical_path(path.c_str());
  }
  fields.path = path;
  fields.parent_dir = std::move(parent);
  fields.deref_links = deref_links;
  return FileEntry(std::move(fields));
}

int type_sort_rank(std::uint32_t mode) {
  switch (static_cast<FileKind>(mode & 0xF000)) {
    case FileKind::Directory:
      return 0;
    case FileKind::Regular:
      return 1;
    case FileKind::Symlink:
      return 2;
    case FileKind::Pipe:
      return 3;
    case FileKind::Socket:
      return 4;
    case FileKind::CharDevice:
      return 5;
    case FileKind::BlockDevice:
      return 6;
  }
  return 7;
}

std::optional<std::string> canonical_path(const char* path) {
  count_io(IoCall::CanonicalPath);
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path, nullptr), &std::free);
  if (!resolved)
    return std::nullopt;
  return std::string(resolved.get());
}

}  // namespace kiv::fs
