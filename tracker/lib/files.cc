// File operations of the data file.
#include "lib/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "lib/text.h"

namespace pelto {
namespace {

Error SystemError(std::string_view operation, const std::string& path, int error) {
  return Error{std::string(operation) + " " + path + ": " + std::strerror(error)};
}

Result<void> WriteAll(int fd, std::string_view content, const std::string& path) {
  while (!content.empty()) {
    ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return SystemError("write", path, errno);
    content.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Result<size_t> ReadSome(int fd, char* into, size_t size, const std::string& path) {
  for (;;) {
    ssize_t n = ::read(fd, into, size);
    if (n >= 0)
      return static_cast<size_t>(n);
    if (errno != EINTR)
      return SystemError("read", path, errno);
  }
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

Error NotRegular(const std::string& path) {
  return Error{path + ": not a regular file, so it cannot be a data file"};
}

// The start of the temporary files made for the data file `base`: short whatever the name's
// length, and different for the data files of one directory.
std::string TempPrefix(std::string_view base) {
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, ".pelto-%08x.", text::Fnv1a(base));
  return prefix;
}

// Removes the temporary files of `prefix` in `dir` whose process is gone. Only a run that holds
// the lock makes one, and it removes or renames it before letting go, so these are left by
// runs that were killed.
void RemoveStale(const std::string& dir, const std::string& prefix) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr)
    return;  // the new file's creation reports what is wrong with the directory
  while (dirent* entry = ::readdir(d)) {
    std::string_view name = entry->d_name;
    if (!name.starts_with(prefix))
      continue;
    std::string_view digits = name.substr(prefix.size());
    if (digits.empty() || digits.size() > 9 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    auto pid = static_cast<pid_t>(std::stol(std::string(digits)));
    if (pid == ::getpid() || (::kill(pid, 0) != 0 && errno == ESRCH))
      ::unlinkat(::dirfd(d), entry->d_name, 0);
  }
  ::closedir(d);
}

// Whether the user `uid` belongs to the group `gid`. A user the user database does not know
// is taken to belong to the group its own file was in (`file_gid`), which only the file's
// owner (or root) can have chosen, and to no other.
bool InGroup(uid_t uid, gid_t gid, gid_t file_gid) {
  std::vector<char> buffer(16384);
  passwd entry;
  passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
    return gid == file_gid;
  if (found->pw_gid == gid)
    return true;
  std::vector<gid_t> groups(64);
  int count = static_cast<int>(groups.size());
  while (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<size_t>(count) + 64);
    count = static_cast<int>(groups.size());
  }
  return std::find(groups.begin(), groups.begin() + count, gid) != groups.begin() + count;
}

// Read and write, as far as `mode`'s permission bits for one class of users hold them
// (`shift` 6 owner, 3 group, 0 others).
mode_t ReadWrite(mode_t mode, int shift) {
  return (mode >> shift) & 06;
}

std::string UserName(uid_t uid) {
  std::vector<char> buffer(16384);
  passwd entry;
  passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
    return found->pw_name;
  return std::to_string(uid);
}

std::string GroupName(gid_t gid) {
  std::vector<char> buffer(16384);
  group entry;
  group* found = nullptr;
  if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
    return found->gr_name;
  return std::to_string(gid);
}

// Gives the new file `fd` the old file's owner, group and mode, as far as this user may, and
// refuses when what it may not keep gave the old file's owner or group their access: a shared
// data file must stay usable by whoever runs the sampler.
Result<void> KeepAccess(int fd, const struct stat& old, const std::string& path) {
  // Only root may give a file away; a member of the file's group may still give it that group.
  if (::fchown(fd, old.st_uid, old.st_gid) != 0)
    (void)!::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
  // After the owner changed: that clears the set-ID bits.
  if (::fchmod(fd, old.st_mode & 07777) != 0)
    return SystemError("chmod", path, errno);
  struct stat now;
  if (::fstat(fd, &now) != 0)
    return SystemError("stat", path, errno);
  const mode_t mode = now.st_mode;
  // What the old file's owner may do with the new one.
  mode_t owner = now.st_uid == old.st_uid                      ? ReadWrite(mode, 6)
                 : InGroup(old.st_uid, now.st_gid, old.st_gid) ? ReadWrite(mode, 3)
                                                               : ReadWrite(mode, 0);
  if ((ReadWrite(old.st_mode, 6) & ~owner) != 0) {
    return Error{path + ": its owner " + UserName(old.st_uid) +
                 " could no longer read and write it once this run (as " + UserName(::geteuid()) +
                 ") replaced it; left as it was"};
  }
  // What the members of its group may do: the new file is in another group only when this
  // user is no member of the old one.
  if (now.st_gid != old.st_gid && (ReadWrite(old.st_mode, 3) & ~ReadWrite(mode, 0)) != 0) {
    return Error{path + ": this run (as " + UserName(::geteuid()) +
                 ") cannot keep it in the group " + GroupName(old.st_gid) +
                 ", whose members would lose their access; left as it was"};
  }
  return {};
}

}  // namespace

Result<InputFile> InputFile::Open(const std::string& path, size_t limit) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0)
    return SystemError("open", path, errno);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int error = errno;
    ::close(fd);
    return SystemError("stat", path, error);
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (S_ISREG(st.st_mode))
    return InputFile(path, fd, static_cast<size_t>(st.st_size), SIZE_MAX);
  return InputFile(path, fd, 0, limit);
}

InputFile::InputFile(std::string path, int fd, size_t size, size_t limit)
    : path_(std::move(path)), fd_(fd), size_(size), limit_(limit) {}

InputFile::InputFile(InputFile&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::exchange(other.fd_, -1)),
      size_(other.size_),
      limit_(other.limit_),
      read_(other.read_) {}

InputFile::~InputFile() {
  if (fd_ >= 0)
    ::close(fd_);
}

Result<size_t> InputFile::Read(char* into, size_t size) {
  Result<size_t> n = ReadSome(fd_, into, size, path_);
  if (!n)
    return n;
  if (*n > limit_ - read_)
    return Error{"read " + path_ + ": more than " + std::to_string(limit_ >> 20) +
                 " MiB, which no data file holds"};
  read_ += *n;
  return n;
}

Result<DataFile> DataFile::Open(const std::string& path, std::chrono::milliseconds wait) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + wait;
  for (;;) {
    // Nothing but a regular file is opened: a device may act on being opened.
    struct stat st;
    bool missing = false;
    if (::stat(path.c_str(), &st) != 0) {
      if (errno != ENOENT)
        return SystemError("stat", path, errno);
      missing = true;
    } else if (!S_ISREG(st.st_mode)) {
      return NotRegular(path);
    }
    // Opened for writing, so that a file the user may not write is refused here.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0)
      return SystemError("open", path, errno);
    auto fail = [fd](Error error) -> Result<DataFile> {
      ::close(fd);
      return error;
    };
    if (::fstat(fd, &st) != 0)
      return fail(SystemError("stat", path, errno));
    if (!S_ISREG(st.st_mode))
      return fail(NotRegular(path));

    auto pause = std::chrono::milliseconds(1);
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR)
        continue;
      if (errno != EWOULDBLOCK)
        return fail(SystemError("lock", path, errno));
      Clock::time_point now = Clock::now();
      if (now >= deadline) {
        return fail(Error{path + ": another run of pelto has held it for " +
                          std::to_string(std::chrono::ceil<std::chrono::seconds>(wait).count()) +
                          " s; not waiting any longer"});
      }
      std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
      pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }

    // The run that held the lock may have replaced the file: then this one locked the old one.
    struct stat now_at_path;
    if (::stat(path.c_str(), &now_at_path) != 0 || !SameFile(st, now_at_path)) {
      ::close(fd);
      if (Clock::now() >= deadline)
        return Error{path + ": replaced again and again while waiting for it"};
      continue;
    }
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr)
      return fail(SystemError("resolve", path, errno));
    return DataFile(path, resolved, fd, st, missing && st.st_size == 0);
  }
}

DataFile::DataFile(std::string path, std::string target, int fd, const struct stat& st,
                   bool created)
    : path_(std::move(path)), target_(std::move(target)), fd_(fd), st_(st), created_(created) {}

DataFile::DataFile(DataFile&& other) noexcept
    : path_(std::move(other.path_)),
      target_(std::move(other.target_)),
      fd_(std::exchange(other.fd_, -1)),
      st_(other.st_),
      created_(other.created_),
      replaced_(other.replaced_) {}

DataFile::~DataFile() {
  if (fd_ < 0)
    return;
  // An empty file this run made and never filled goes again, while it is still locked.
  struct stat st;
  if (created_ && !replaced_ && ::fstat(fd_, &st) == 0 && st.st_size == 0 &&
      ::lstat(target_.c_str(), &st) == 0 && SameFile(st, st_))
    ::unlink(target_.c_str());
  ::close(fd_);
}

Result<size_t> DataFile::Read(char* into, size_t size) {
  return ReadSome(fd_, into, size, path_);
}

Result<Replacement> DataFile::Replace() {
  size_t slash = target_.rfind('/');  // realpath gave an absolute path
  std::string dir = target_.substr(0, std::max<size_t>(slash, 1));
  std::string prefix = TempPrefix(target_.substr(slash + 1));
  RemoveStale(dir, prefix);
  std::string temp = target_.substr(0, slash + 1) + prefix + std::to_string(::getpid());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0)
    return SystemError("create a file beside", path_, errno);
  Replacement replacement(*this, std::move(temp), fd);
  if (Result<void> kept = KeepAccess(fd, st_, path_); !kept)
    return kept.error();  // the replacement goes again, unwritten
  return replacement;
}

Replacement::Replacement(DataFile& file, std::string temp, int fd)
    : file_(&file), temp_(std::move(temp)), fd_(fd) {}

Replacement::Replacement(Replacement&& other) noexcept
    : file_(other.file_),
      temp_(std::move(other.temp_)),
      fd_(std::exchange(other.fd_, -1)),
      committed_(other.committed_) {}

Replacement::~Replacement() {
  if (fd_ >= 0)
    ::close(fd_);
  if (!committed_ && !temp_.empty())
    ::unlink(temp_.c_str());
}

Result<void> Replacement::Write(std::string_view text) {
  return WriteAll(fd_, text, file_->path_);
}

Result<void> Replacement::Restart() {
  if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0)
    return SystemError("write", file_->path_, errno);
  return {};
}

Result<void> Replacement::Commit() {
  const std::string& path = file_->path_;
  if (::fsync(fd_) != 0)
    return SystemError("sync", path, errno);
  int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0)
    return SystemError("close", path, errno);
  if (::rename(temp_.c_str(), file_->target_.c_str()) != 0)
    return SystemError("rename", path, errno);
  committed_ = true;
  file_->replaced_ = true;
  // Makes the rename itself last; a failure here leaves the new content in place anyway.
  std::string dir = file_->target_.substr(0, std::max<size_t>(file_->target_.rfind('/'), 1));
  if (int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir_fd >= 0) {
    ::fsync(dir_fd);
    ::close(dir_fd);
  }
  return {};
}

}  // namespace pelto
