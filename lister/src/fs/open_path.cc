// Opening paths longer than the system takes at once.
#include "fs/open_path.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

namespace kiv::fs {

UniqueFd::~UniqueFd() {
  if (fd_ >= 0)
    ::close(fd_);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0)
      ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

int open_path(std::string_view path, int flags) {
  flags |= O_CLOEXEC;
  if (path.size() < PATH_MAX)
    return ::open(std::string(path).c_str(), flags);
  UniqueFd base;
  int at = AT_FDCWD;
  while (path.size() >= PATH_MAX) {
    // The longest run of whole components that the system takes, with its "/".
    const std::size_t slash = path.rfind('/', PATH_MAX - 2);
    if (slash == std::string_view::npos) {
      errno = ENAMETOOLONG;
      return -1;
    }
    const std::string part(path.substr(0, slash + 1));
    UniqueFd next(::openat(at, part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!next)
      return -1;
    base = std::move(next);
    at = base.get();
    path.remove_prefix(slash + 1);
  }
  const std::string rest = path.empty() ? std::string(".") : std::string(path);
  return ::openat(at, rest.c_str(), flags);
}

}  // namespace kiv::fs
