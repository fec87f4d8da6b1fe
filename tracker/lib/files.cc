// File operations of the data file.
#include "lib/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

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

Result<std::string> ReadOpen(int fd, const std::string& path) {
  std::string content;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return SystemError("read", path, errno);
    if (n == 0)
      return content;
    content.append(buffer, static_cast<size_t>(n));
  }
}

mode_t CreationMode() {
  mode_t mask = ::umask(0);  // the only way to learn the mask is to set it
  ::umask(mask);
  return 0666 & ~mask;
}

Result<void> WriteInPlace(const std::string& path, const std::string& content) {
  int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0)
    return SystemError("open", path, errno);
  Result<void> written = WriteAll(fd, content, path);
  if (::close(fd) != 0 && written)
    return SystemError("close", path, errno);
  return written;
}

}  // namespace

Result<std::optional<std::string>> ReadFileIfExists(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT)
      return std::optional<std::string>();
    return SystemError("stat", path, errno);
  }
  Result<std::string> content = ReadFile(path);
  if (!content)
    return content.error();
  return std::optional<std::string>(std::move(*content));
}

Result<std::string> ReadFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return SystemError("open", path, errno);
  Result<std::string> content = ReadOpen(fd, path);
  ::close(fd);
  return content;
}

Result<void> ReplaceFile(const std::string& path, const std::string& content) {
  std::string target = path;
  struct stat old;
  bool exists = ::stat(path.c_str(), &old) == 0;
  if (exists) {
    if (!S_ISREG(old.st_mode))
      return WriteInPlace(path, content);
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr)
      return SystemError("realpath", path, errno);
    target = resolved;
  }

  size_t slash = target.rfind('/');
  std::string dir = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string temp = (slash == std::string::npos ? "" : dir) + "." + base + ".XXXXXX";
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0)
    return SystemError("create a file beside", path, errno);

  auto fail = [&](Error error) -> Result<void> {
    ::close(fd);
    ::unlink(temp.c_str());
    return error;
  };
  if (Result<void> written = WriteAll(fd, content, path); !written)
    return fail(written.error());
  if (exists)
    (void)!::fchown(fd, old.st_uid, old.st_gid);  // only root may give a file away
  if (::fchmod(fd, exists ? old.st_mode & 07777 : CreationMode()) != 0)
    return fail(SystemError("chmod", path, errno));
  if (::fsync(fd) != 0)
    return fail(SystemError("sync", path, errno));
  if (::close(fd) != 0) {
    int error = errno;
    ::unlink(temp.c_str());
    return SystemError("close", path, error);
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    int error = errno;
    ::unlink(temp.c_str());
    return SystemError("rename", path, error);
  }
  // Makes the rename itself last; a failure here leaves the new content in place anyway.
  if (int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir_fd >= 0) {
    ::fsync(dir_fd);
    ::close(dir_fd);
  }
  return {};
}

}  // namespace pelto
