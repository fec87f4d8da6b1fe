// Opening a path of any length: the system refuses paths of PATH_MAX bytes or more, which a
// deep enough tree reaches, so such a path is opened a part at a time, each part relative to
// the directory the one before it opened.
#pragma once

#include <string_view>

namespace kiv::fs {

/// The file at `path` (raw bytes, relative to the current directory or absolute) opened with
/// `flags` (O_CLOEXEC is added), or -1 with errno set. A path too long to give the system at
/// once is walked in parts shorter than PATH_MAX, split at "/", each opened relative to the
/// one before: the same lookup, component by component, that the system makes.
int open_path(std::string_view path, int flags);

/// Closes a descriptor when it goes away; -1 holds nothing.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd();
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  /// Hands the descriptor over; this then holds nothing.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

}  // namespace kiv::fs
