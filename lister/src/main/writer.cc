// Standard output and standard error as the listing writes them.
#include "main/writer.h"

#include <fmt/format.h>

#include "text/write_fully.h"

namespace kiv::main {

namespace {

// Large enough that a long listing costs few system calls, small enough to stay in cache.
constexpr std::size_t kBlockSize = 64 * 1024;

}  // namespace

std::error_code OutputWriter::write(std::string_view text) {
  std::size_t complete = 0;
  if (buffering_ == Buffering::Line) {
    const std::size_t last_break = text.rfind('\n');
    complete = last_break == std::string_view::npos ? 0 : last_break + 1;
  } else if (pending_.size() + text.size() >= kBlockSize) {
    complete = text.size();
  }
  if (complete == 0) {
    pending_.append(text);
    return {};
  }
  pending_.append(text.substr(0, complete));
  // The buffer is dropped even when the write fails, so no later call repeats the bytes.
  const std::error_code error = write_fully(fd_, pending_);
  pending_.assign(text.substr(complete));
  return error;
}

std::error_code OutputWriter::flush() {
  if (pending_.empty())
    return {};
  const std::error_code error = write_fully(fd_, pending_);
  pending_.clear();
  return error;
}

std::error_code ErrorWriter::write(std::string_view text) {
  if (std::error_code error = out_.flush())
    return error;
  return write_fully(fd_, text);
}

std::string io_error_text(const std::error_code& error) {
  if (error.category() == std::system_category() || error.category() == std::generic_category())
    return fmt::format("{} (os error {})", error.message(), error.value());
  return error.message();
}

}  // namespace kiv::main
