// The status record of a file, read with statx (for the birth time) or, where the system has
// no statx, with lstat and stat.
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>

#include "fs/io_error.h"

namespace kiv::fs {

/// A time as the status record holds it: seconds since the epoch and nanoseconds. Twelve
/// bytes without padding: the records of a large directory hold four each.
struct __attribute__((packed, aligned(4))) Timestamp {
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
  bool operator==(const Timestamp&) const = default;
};

/// An instant of a file's history, UTC, to the nanosecond. Only instants whose year the
/// calendar of <chrono> can hold (-32767 to 32767) exist; later or earlier times are "no time".
struct FileTime {
  std::chrono::sys_seconds seconds;
  std::uint32_t nanoseconds = 0;  ///< 0 to 999,999,999

  /// The instant of `stamp`, or nothing when it lies outside the calendar's range.
  static std::optional<FileTime> from(const Timestamp& stamp);

  auto operator<=>(const FileTime&) const = default;
};

/// File type bits of a mode (mode & S_IFMT).
enum class FileKind : std::uint32_t {
  Directory = 0x4000,
  Regular = 0x8000,
  Symlink = 0xA000,
  Pipe = 0x1000,
  Socket = 0xC000,
  CharDevice = 0x2000,
  BlockDevice = 0x6000,
};

/// The fields are ordered so that none needs padding: a large directory holds one per file.
struct Metadata {
  std::uint32_t mode = 0;  ///< type and permission bits
  std::uint32_t uid = 0;
  std::uint32_t gid = 0;
  std::uint32_t links = 0;
  std::uint32_t block_size = 0;
  Timestamp accessed;
  Timestamp modified;
  Timestamp changed;
  std::optional<Timestamp> born;  ///< present only when the system reported a birth time
  std::uint64_t inode = 0;
  std::uint64_t device = 0;  ///< the device the file lives on
  std::uint64_t rdev = 0;    ///< the device a device file stands for
  std::uint64_t size = 0;
  std::uint64_t blocks = 0;  ///< 512-byte blocks

  std::uint32_t type_bits() const { return mode & 0xF000; }
  bool is(FileKind kind) const { return type_bits() == static_cast<std::uint32_t>(kind); }
  bool is_directory() const { return is(FileKind::Directory); }
  bool is_symlink() const { return is(FileKind::Symlink); }
};

enum class Follow { FinalLink, NoFinalLink };

/// The status record of `path` (relative to the current directory), following a final
/// symbolic link or not. A path of any length is read (see `open_path`).
IoResult<Metadata> read_metadata(const std::string& path, Follow follow);

/// The same for `name` (NUL-terminated) in the directory open as `directory_fd`; the empty
/// name reads the open file itself.
IoResult<Metadata> read_metadata_at(int directory_fd, const char* name, Follow follow);

}  // namespace kiv::fs
