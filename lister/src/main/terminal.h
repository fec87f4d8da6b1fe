// The size of the terminal that standard output goes to, if it goes to one.
#pragma once

#include <cstdint>
#include <optional>

namespace kiv::main {

struct TerminalSize {
  std::uint16_t columns;
  std::uint16_t rows;
};

/// The size of the terminal on file descriptor 1; nothing when it is not a terminal or
/// reports zero columns or rows (which counts as no terminal at all).
std::optional<TerminalSize> terminal_dimensions();

}  // namespace kiv::main
