// Standard output as the listing writes it: buffered by line, every write checked.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

#include "output/sink.h"

namespace kiv::main {

/// Writes to a file descriptor, passing each completed line on at once and keeping the rest
/// until the next line break or `flush`. The first failure is returned by the write that
/// met it.
class LineWriter final : public output::TextSink {
 public:
  explicit LineWriter(int fd) : fd_(fd) {}
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  std::error_code write(std::string_view text) override;
  /// Writes out whatever is still buffered.
  std::error_code flush();

 private:
  int fd_;
  std::string pending_;
};

/// Writes all of `bytes` to `fd`, retrying after interruptions and short writes.
std::error_code write_fully(int fd, std::string_view bytes);

/// An error's text as the lister shows it: the system's message for the number followed by
/// " (os error N)" for operating-system errors, the error's own message otherwise.
std::string io_error_text(const std::error_code& error);

}  // namespace kiv::main
