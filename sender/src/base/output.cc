// Unbuffered writes to the standard streams.
#include "base/output.h"

#include <unistd.h>

#include <cerrno>

namespace tavo {

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      return false;
    data.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

void PrintOut(std::string_view text) {
  WriteAll(STDOUT_FILENO, text);
}

void PrintErr(std::string_view text) {
  WriteAll(STDERR_FILENO, text);
}

}  // namespace tavo
