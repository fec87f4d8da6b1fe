// Writing bytes to a file descriptor in full.
#include "text/write_fully.h"

#include <unistd.h>

#include <cerrno>

namespace kiv {

std::error_code write_fully(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR)
        continue;
      return {errno, std::system_category()};
    }
    // Not an error the system reports, but trying again would never end.
    if (written == 0)
      return std::make_error_code(std::errc::io_error);
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace kiv
