// The size of the terminal that standard output goes to.
#include "main/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace kiv::main {

std::optional<TerminalSize> terminal_dimensions() {
  winsize size{};
  // The first request only tells whether descriptor 1 is a terminal at all.
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0)
    return std::nullopt;
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0)
    return std::nullopt;
  if (size.ws_col == 0 || size.ws_row == 0)
    return std::nullopt;
  return TerminalSize{size.ws_col, size.ws_row};
}

}  // namespace kiv::main
