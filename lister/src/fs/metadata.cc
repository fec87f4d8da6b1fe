// The status record of a file.
#include "fs/metadata.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <climits>

#include "fs/io_counts.h"
#include "fs/open_path.h"

namespace kiv::fs {

namespace {

using std::chrono::sys_days;

// The first and last second that the calendar's years hold.
constexpr std::int64_t kFirstSecond =
    sys_days{std::chrono::year::min() / std::chrono::January / 1}.time_since_epoch().count() *
    std::int64_t{86400};
// The day count of the last December 31 plus one, in seconds, is the midnight after it; minus one
// gives its last second. For day 0 the same sum gives 86399, which is 23:59:59.
constexpr std::int64_t kLastSecond =
    (sys_days{std::chrono::year::max() / std::chrono::December / 31}.time_since_epoch().count() +
     1) *
        std::int64_t{86400} -
    1;

Metadata from_statx(const struct statx& sx) {
  const auto stamp = [](const struct statx_timestamp& t) { return Timestamp{t.tv_sec, t.tv_nsec}; };
  Metadata m;
  m.mode = sx.stx_mode;
  m.inode = sx.stx_ino;
  // statx reports device numbers as major and minor halves; makedev joins them into the form that
  // st_dev has in from_stat.
  m.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  m.links = sx.stx_nlink;
  m.uid = sx.stx_uid;
  m.gid = sx.stx_gid;
  m.rdev = makedev(sx.stx_rdev_major, sx.stx_rdev_minor);
  m.size = sx.stx_size;
  m.block_size = sx.stx_blksize;
  m.blocks = sx.stx_blocks;
  m.accessed = stamp(sx.stx_atime);
  m.modified = stamp(sx.stx_mtime);
  m.changed = stamp(sx.stx_ctime);
  // The kernel sets this bit only when it supplies a birth time. Without the check, a missing one
  // would pass for a real time.
  if (sx.stx_mask & STATX_BTIME)
    m.born = stamp(sx.stx_btime);
  return m;
}

// Leaves `born` empty, as struct stat carries no birth time here. The casts fit the system's types
// to the field widths of Metadata.
Metadata from_stat(const struct stat& st) {
  const auto stamp = [](const struct timespec& t) {
    return Timestamp{t.tv_sec, static_cast<std::uint32_t>(t.tv_nsec)};
  };
  Metadata m;
  m.mode = st.st_mode;
  m.inode = st.st_ino;
  m.device = st.st_dev;
  m.links = static_cast<std::uint32_t>(st.st_nlink);
  m.uid = st.st_uid;
  m.gid = st.st_gid;
  m.rdev = st.st_rdev;
  m.size = static_cast<std::uint64_t>(st.st_size);
  m.block_size = static_cast<std::uint32_t>(st.st_blksize);
  m.blocks = static_cast<std::uint64_t>(st.st_blocks);
  m.accessed = stamp(st.st_atim);
  m.modified = stamp(st.st_mtim);
  m.changed = stamp(st.st_ctim);
  return m;
}

}  // namespace

// Both ends of the range are included. The test comes before the conversion, so no FileTime is
// built outside the calendar or with 1,000,000,000 nanoseconds or more.
std::optional<FileTime> FileTime::from(const Timestamp& stamp) {
  if (stamp.seconds < kFirstSecond || stamp.seconds > kLastSecond ||
      stamp.nanoseconds > 999'999'999)
    return std::nullopt;
  return FileTime{std::chrono::sys_seconds{std::chrono::seconds{stamp.seconds}}, stamp.nanoseconds};
}

IoResult<Metadata> read_metadata_at(int directory_fd, const char* name, Follow follow) {
  // Counted once per request, before the outcome is known: failures count too, and the fallback
  // below adds nothing.
  count_io(IoCall::Status);
  int flags = follow == Follow::FinalLink ? 0 : AT_SYMLINK_NOFOLLOW;
  // An empty name is the open file itself.
  if (*name == '\0')
    flags |= AT_EMPTY_PATH;
  struct statx sx;
  if (statx(directory_fd, name, flags, STATX_BASIC_STATS | STATX_BTIME, &sx) == 0)
    return from_statx(sx);
  // Only a missing statx leads to the fallback; another error, such as ENOENT, is the answer about
  // the file.
  if (errno != ENOSYS)
    return fail(IoError::from_errno(errno));
  // Kernels before 4.11 (and some sandboxes) have no statx: no birth time then.
  struct stat st;
  if (fstatat(directory_fd, name, &st, flags) != 0)
    return fail(IoError::from_errno(errno));
  return from_stat(st);
}

IoResult<Metadata> read_metadata(const std::string& path, Follow follow) {
  // PATH_MAX includes the closing NUL, so the longest path passed on directly has PATH_MAX - 1
  // bytes.
  if (path.size() < PATH_MAX)
    return read_metadata_at(AT_FDCWD, path.c_str(), follow);
  // Too long to give the system at once: the last name, relative to its directory opened
  // part by part. A trailing "/" asks for the directory the path leads to.
  const std::size_t slash = path.find_last_of('/');
  if (slash == path.size() - 1) {
    // O_PATH yields a descriptor for status calls without needing read permission on the file.
    // What it refers to is already settled, so `follow` plays no part in this branch.
    const UniqueFd file(open_path(path, O_PATH));
    if (!file)
      return fail(IoError::from_errno(errno));
    return read_metadata_at(file.get(), "", Follow::FinalLink);
  }
  // The slash stays with the directory: "/a/b/name" splits at index 4 into "/a/b/" and "name". The
  // descriptor must stay open until the status call below has used it.
  const UniqueFd directory(
      open_path(std::string_view(path).substr(0, slash + 1), O_PATH | O_DIRECTORY));
  if (!directory)
    return fail(IoError::from_errno(errno));
  return read_metadata_at(directory.get(), path.c_str() + slash + 1, follow);
}

}  // namespace kiv::fs
