// Standard output as the listing writes it.
#include "main/writer.h"

#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

namespace kiv::main {

std::error_code write_fully(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR)
        continue;
      return {errno, std::system_category()};
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

std::error_code LineWriter::write(std::string_view text) {
  const std::size_t last_break = text.rfind('\n');
  if (last_break == std::string_view::npos) {
    pending_.append(text);
    return {};
  }
  pending_.append(text.substr(0, last_break + 1));
  // The buffer is dropped even when the write fails, so no later call repeats the bytes.
  const std::error_code error = write_fully(fd_, pending_);
  pending_.assign(text.substr(last_break + 1));
  return error;
}

std::error_code LineWriter::flush() {
  if (pending_.empty())
    return {};
  const std::error_code error = write_fully(fd_, pending_);
  pending_.clear();
  return error;
}

std::string io_error_text(const std::error_code& error) {
  if (error.category() == std::system_category() || error.category() == std::generic_category())
    return fmt::format("{} (os error {})", error.message(), error.value());
  return error.message();
}

}  // namespace kiv::main
