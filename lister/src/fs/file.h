// The lister's record of one file that may be shown: what is cheap and always needed is read
// when the record is made; what a view shows beyond that (the followed link, the attributes,
// the mount, an emptiness test) is read in one step, `examine`, and the getters answer from it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fs/io_error.h"
#include "fs/metadata.h"
#include "fs/xattr.h"

namespace kiv::fs {

class DirListing;
struct LinkFacts;
struct MountEntry;
class LazyMountTable;
class LinkTarget;

/// What `examine` reads of a file beyond what making its record read: what the view that
/// shows it will ask. The followed link of a symbolic link and, with a mount table, the mount
/// of a directory (its style depends on them) are always read.
struct ExamineNeeds {
  /// The file's extended attributes (attribute rows, the attribute marker, security contexts).
  bool extended_attributes = false;
  /// The canonical path of a listed link (hyperlinks); other records know theirs without
  /// asking the system.
  bool canonical_path = false;
  /// The mount of any file, not only of directories (mount details after names).
  bool mount_details = false;
  /// Where mounts are looked up; none: nothing counts as mounted. Not owned.
  const LazyMountTable* mounts = nullptr;
  /// With icons: whether a directory of this name gets the empty-directory icon when it is
  /// empty (the name is not in the directory-name table). Null: no emptiness tests.
  bool (*tests_emptiness)(std::string_view name) = nullptr;
};

/// Twelve permission bits of a mode.
struct PermissionFlags {
  bool user_read = false;      ///< 0400
  bool user_write = false;     ///< 0200
  bool user_execute = false;   ///< 0100
  bool group_read = false;     ///< 040
  bool group_write = false;    ///< 020
  bool group_execute = false;  ///< 010
  bool other_read = false;     ///< 04
  bool other_write = false;    ///< 02
  bool other_execute = false;  ///< 01
  bool sticky = false;         ///< 01000
  bool setgid = false;         ///< 02000
  bool setuid = false;         ///< 04000

  static PermissionFlags of_mode(std::uint32_t mode);
  bool operator==(const PermissionFlags&) const = default;
};

/// What the size column shows.
struct FileSize {
  enum class Kind { NoSize, Bytes, DeviceIds };
  Kind kind = Kind::NoSize;
  std::uint64_t bytes = 0;  ///< with `Bytes`
  std::uint32_t major = 0;  ///< with `DeviceIds`: the full major number
  std::uint32_t minor = 0;  ///< with `DeviceIds`: the full minor number

  static FileSize none() { return {}; }
  static FileSize of_bytes(std::uint64_t n) { return {Kind::Bytes, n, 0, 0}; }
  static FileSize of_device(std::uint32_t major, std::uint32_t minor) {
    return {Kind::DeviceIds, 0, major, minor};
  }
  bool operator==(const FileSize&) const = default;
};

/// Everything a record is made of; see the accessors of `FileEntry`.
struct FileEntryFields {
  std::string name;
  std::optional<std::string> ext;
  std::string path;
  Metadata metadata;
  std::shared_ptr<const DirListing> parent_dir;
  std::optional<std::string> absolute_path;
  bool is_dot_entry = false;
  bool deref_links = false;
  /// Absent: read by `examine` when asked for, or else by the getter, from `path` (from
  /// `absolute_path` for a link target).
  std::optional<std::vector<ExtendedAttribute>> extended_attributes;
  /// The record describes the target of a link, reached by `absolute_path`.
  bool is_link_target = false;
};

/// One file. Never changes after it is made (and examined); safe to read from several
/// threads.
///
/// The getters of an examined record (see `examine`) answer from what was read then and ask
/// the system nothing. A record that was not examined, or a question that its examination
/// left out, is answered by asking the system again on every call: that is for records that
/// no view shows, such as those of the tests.
///
/// A record made for an entry of a directory listing keeps no texts of its own: its path and
/// name view the listing's, and what follows from them (extension, canonical path) is worked
/// out when asked, giving what would have been stored.
class FileEntry {
 public:
  explicit FileEntry(FileEntryFields fields);
  /// A record of nothing, to be assigned: what a list of records is made with before its
  /// jobs fill it in by index.
  FileEntry() = default;

  /// The record of entry `index` of `listing`, with the status record read for it. The name
  /// is the entry's own when it is UTF-8; otherwise `lossy_name` holds its text.
  static FileEntry listed(std::shared_ptr<const DirListing> listing, std::size_t index,
                          std::optional<std::string> lossy_name, const Metadata& metadata,
                          bool deref_links);

  /// The last component of `path`, or "." / ".." for the dot entries.
  std::string_view name() const;
  /// The lower-cased extension of the name.
  std::optional<std::string> ext() const;
  /// The path by which the file was reached (raw bytes): the argument as given, the
  /// directory's path joined with the entry's name, or a link's text for a link target.
  /// A NUL byte follows the viewed bytes, so `path().data()` can go to the system as it is.
  std::string_view path() const;
  /// The status record: of the file itself for arguments and entries, of the final target
  /// (every link followed) for a link target.
  const Metadata& metadata() const { return metadata_; }
  /// The directory the entry was read from, if it was.
  const std::shared_ptr<const DirListing>& parent_dir() const { return parent_dir_; }
  /// The canonical path (for a link target: the path it was reached by); absent when it could
  /// not be made. The key of mount lookups and hyperlinks.
  std::optional<std::string> absolute_path() const;
  /// True only for the "." and ".." entries, which a recursive walk never enters.
  bool is_dot_entry() const { return is_dot_entry_; }
  /// Owner, group, times and permissions describe the final target of a link.
  bool deref_links() const { return deref_links_; }
  /// The file's extended attributes in the order the system lists them; empty when there are
  /// none or they cannot be read.
  std::vector<ExtendedAttribute> extended_attributes() const;
  /// `find_security_context` of the attributes.
  std::optional<std::string> security_context() const;

  /// Reads the link text and examines the target (every link followed). Asks the system each
  /// time; the views read `link()` instead.
  LinkTarget follow_link() const;
  /// `follow_link`, repeated while the target is itself a link.
  LinkTarget resolve_link_chain() const;
  /// For a symbolic link: the link followed once, with what follows from it; null for any
  /// other file.
  std::shared_ptr<const LinkFacts> link() const;
  /// A directory, or a link whose final target is one.
  bool resolves_to_directory() const;
  /// The mount whose mount point is the file's canonical path, as `examine` found it: none
  /// before the record is examined.
  const MountEntry* mount() const;
  /// For a directory: true when it can be read and holds no entry besides "." and "..".
  bool is_empty_directory() const;

  /// Owner and group ids; with `deref_links`, those of a link's final target (nothing when it
  /// cannot be followed).
  std::optional<std::uint32_t> effective_uid() const;
  std::optional<std::uint32_t> effective_gid() const;
  /// The permission bits, from the same record as the owner.
  std::optional<PermissionFlags> permission_bits() const;
  /// From the same record as the owner; nothing for a time outside the calendar's range, and
  /// for the creation time when the system reported no birth time.
  std::optional<FileTime> time_modified() const;
  std::optional<FileTime> time_changed() const;
  std::optional<FileTime> time_accessed() const;
  std::optional<FileTime> time_created() const;

  /// A working link shows what it points to (with or without `deref_links`); a broken one its
  /// own size, or `NoSize` with `deref_links`. Devices show their major and minor numbers;
  /// directories `NoSize`.
  FileSize size_or_device() const;

  /// Reads the directory (see `read_dir_entries`).
  IoResult<std::shared_ptr<const DirListing>> to_dir() const;
  /// Opens the directory and leaves its entries to the walk that lists it (see
  /// `open_dir_entries`).
  IoResult<std::shared_ptr<const DirListing>> open_dir() const;

 private:
  friend FileEntry examine(FileEntry file, const ExamineNeeds& needs);
  // `examine`, for a record reached through `depth` links.
  void examine_at_depth(const ExamineNeeds& needs, int depth);
  // Follows the link and examines its target; `depth` counts the links followed so far.
  std::shared_ptr<const LinkFacts> follow_and_examine(const ExamineNeeds& needs, int depth) const;

  // The status record whose owner, times and permissions are shown: the file's own, or with
  // `deref_links` its final target's (nothing when that cannot be followed).
  std::optional<Metadata> shown_metadata() const;

  enum class Emptiness : std::uint8_t { Untested, Empty, NotEmpty };

  // The texts of a record that was not made from a listing's entry, where the views point.
  struct OwnTexts {
    std::string path;
    std::string name;
    std::optional<std::string> ext;
    std::optional<std::string> absolute_path;
  };

  // What the record knows that most records lack: its own texts, a followed link, a mount,
  // attributes. Shared, never changed (copies of a record view the same texts); null when
  // there is none of them, as for most entries of a listing.
  struct Found {
    std::shared_ptr<const OwnTexts> own;
    std::shared_ptr<const LinkFacts> link;
    const MountEntry* mount = nullptr;
    std::vector<ExtendedAttribute> attributes;
  };

  Metadata metadata_;
  std::shared_ptr<const DirListing> parent_dir_;
  std::shared_ptr<const Found> found_;
  // With `listed_`: the entry of `parent_dir_` whose path and name the record views, rather
  // than keeping a view of its own. The name is the own texts' when `own_name_` is set.
  std::uint32_t index_ = 0;
  bool own_name_ = false;
  bool listed_ = false;
  bool is_dot_entry_ = false;
  bool deref_links_ = false;
  bool is_link_target_ = false;
  // The attributes (none unless in `found_`) and the mount (likewise) are known.
  bool attributes_known_ = false;
  bool mount_known_ = false;
  Emptiness emptiness_ = Emptiness::Untested;
};

/// The result of following a symbolic link.
class LinkTarget {
 public:
  enum class Kind {
    Ok,      ///< the target exists; its record is `target()`
    Broken,  ///< the link was read but its target cannot be examined
    Err,     ///< the link itself could not be read
  };
  static LinkTarget ok(FileEntry target);
  static LinkTarget broken(std::string link_text);
  static LinkTarget err(IoError error);

  Kind kind() const { return kind_; }
  bool is_ok() const { return kind_ == Kind::Ok; }
  /// With `Ok`.
  const FileEntry& target() const { return *target_; }
  FileEntry take_target() && { return std::move(*target_); }
  /// With `Broken`: the link text as read (raw bytes).
  const std::string& link_text() const { return link_text_; }
  /// With `Err`.
  const IoError& error() const { return error_; }

 private:
  LinkTarget(Kind kind, std::optional<FileEntry> target, std::string text, IoError error)
      : kind_(kind), target_(std::move(target)), link_text_(std::move(text)), error_(error) {}
  Kind kind_;
  std::optional<FileEntry> target_;
  std::string link_text_;
  IoError error_;
};

/// A symbolic link followed once: what the getters of the link answer from.
struct LinkFacts {
  /// What `follow_link` gave. An `Ok` target is examined in turn (for its own style, and for
  /// a chain of links the link it is), so what the link shows of it asks the system nothing.
  LinkTarget target;
  /// The link's canonical path (nothing for a broken one), when `canonical_path_known`: a
  /// listed link's is not known without asking the system.
  std::optional<std::string> canonical_path;
  bool canonical_path_known = false;
};

/// The record of `path` (an argument, or an entry of `parent`): its status record without
/// following a final link, or the error of reading it.
IoResult<FileEntry> make_file_entry(const std::string& path,
                                    std::shared_ptr<const DirListing> parent, bool deref_links);

/// `file` with what a view shows of it read once, by `needs`: for a link the link text and
/// the target's status record (and the target's target, for a chain), for a directory its
/// mount, and what `needs` adds. Its getters then ask the system nothing. Changes nothing
/// shared (the mount table that its first use reads is read under a guard): a worker thread
/// may run it.
FileEntry examine(FileEntry file, const ExamineNeeds& needs);

/// The sort rank of the type bits of `mode`: directory 0, regular file 1, link 2, pipe 3,
/// socket 4, character device 5, block device 6, anything else 7.
int type_sort_rank(std::uint32_t mode);

/// The canonical form of `path` (every link resolved, no "." or ".."), or nothing.
std::optional<std::string> canonical_path(const char* path);

}  // namespace kiv::fs
