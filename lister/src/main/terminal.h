// What standard output goes to: a terminal, and of what size.
#pragma once

#include <cstdint>
#include <optional>

namespace kiv::main {

struct TerminalSize {
  std::uint16_t columns;
  std::uint16_t rows;
};

/// Standard output as the entry sees it.
struct OutputTerminal {
  /// Descriptor 1 is a terminal (it answers the size request).
  bool is_terminal = false;
  /// Its size, when it reports non-zero columns and rows. A terminal that reports zero counts
  /// as no terminal for the width and the colours.
  std::optional<TerminalSize> size;
};

/// Asks the terminal on file descriptor 1 for its size: one request, made once by the entry
/// for the buffering, the console width and the colours.
OutputTerminal terminal_dimensions();

}  // namespace kiv::main
