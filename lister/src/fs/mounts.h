// The mount table: what is mounted on each mount point, read from the system's list of
// mounts when a listing first asks for a mount.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kiv::fs {

struct MountEntry {
  std::string mount_point;  ///< as text
  std::string fs_type;      ///< ext4, tmpfs, proc, ... as the list gives it
  std::string source;       ///< the device path or source name, as text
  bool operator==(const MountEntry&) const = default;
};

/// Mount points to what is mounted there. Keys compare as paths: a trailing or doubled "/"
/// makes no difference.
class MountTable {
 public:
  /// The entry whose mount point is `path`, or nothing.
  const MountEntry* find(std::string_view path) const;
  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }

  /// Replaces the entry of the same mount point: the mount on top wins.
  void insert(const std::string& mount_point, MountEntry entry);

 private:
  std::unordered_map<std::string, MountEntry> entries_;
};

/// Resolves a source under "/dev/disk/by-" to the device it names; nothing when it cannot.
using DeviceResolver = std::function<std::optional<std::string>(const std::string& link)>;

/// The device path that `link` (a link under /dev/disk/by-...) leads to, by the file system.
std::optional<std::string> resolve_device_link(const std::string& link);

/// Parses a mount list in the format of /proc/mounts: per line source, mount point, type,
/// options and optionally dump and pass, with octal escapes. Any fault (a line that is not
/// UTF-8, a missing field, a dump or pass that is not a number, a cut escape, a device link
/// that does not resolve) gives the empty table: a partial table would mislabel mounts.
MountTable parse_mount_list(std::string_view contents,
                            const DeviceResolver& resolve = resolve_device_link);

/// Reads and parses the mount list at `path`; the empty table when it cannot be read.
MountTable read_mount_table(const std::string& path);

/// A mount table read when first asked for, by the first user (others wait), and then read
/// by any thread without locking. Never rebuilt.
class LazyMountTable {
 public:
  /// The table of the mount list at `path`.
  explicit LazyMountTable(std::string path = "/proc/mounts") : path_(std::move(path)) {}
  /// A table read already.
  explicit LazyMountTable(MountTable table) : table_(std::move(table)), given_(true) {}
  LazyMountTable(const LazyMountTable&) = delete;
  LazyMountTable& operator=(const LazyMountTable&) = delete;

  const MountTable& get() const;
  const MountEntry* find(std::string_view path) const { return get().find(path); }
  bool empty() const { return get().empty(); }

 private:
  std::string path_;
  mutable std::once_flag once_;
  mutable MountTable table_;
  bool given_ = false;
};

}  // namespace kiv::fs
