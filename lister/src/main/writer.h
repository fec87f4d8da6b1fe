// Standard output and standard error as the listing writes them: every write checked, and
// standard output always out before anything goes to standard error.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

#include "text/sink.h"
#include "text/write_fully.h"

namespace kiv::main {

/// How standard output is passed on to the system.
enum class Buffering {
  /// Each completed line at once: for a terminal, and while log lines go to standard error
  /// (they are written as they come, so the listing's lines must be out before them).
  Line,
  /// In large blocks: for pipes and files, where a write per line would be most of the cost.
  Block,
};

/// Writes to a file descriptor, keeping what it is given until a line is complete (`Line`)
/// or a block is full (`Block`), or until `flush`. The first failure is returned by the write
/// that met it.
class OutputWriter final : public text::TextSink {
 public:
  OutputWriter(int fd, Buffering buffering) : fd_(fd), buffering_(buffering) {}
  OutputWriter(const OutputWriter&) = delete;
  OutputWriter& operator=(const OutputWriter&) = delete;

  std::error_code write(std::string_view text) override;
  /// Writes out whatever is still buffered.
  std::error_code flush();

 private:
  int fd_;
  Buffering buffering_;
  std::string pending_;
};

/// Standard error as the listing writes it: each message in one write, after whatever
/// standard output still holds, so that the two streams keep their order when they end up
/// in one place.
class ErrorWriter final : public text::TextSink {
 public:
  ErrorWriter(int fd, OutputWriter& out) : fd_(fd), out_(out) {}

  /// Flushes standard output, then writes `text`; returns the first failure of either.
  std::error_code write(std::string_view text) override;

 private:
  int fd_;
  OutputWriter& out_;
};

/// An error's text as the lister shows it: the system's message for the number followed by
/// " (os error N)" for operating-system errors, the error's own message otherwise.
std::string io_error_text(const std::error_code& error);

}  // namespace kiv::main
