// What standard output goes to.
#include "main/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace kiv::main {

OutputTerminal terminal_dimensions() {
  winsize size{};
  // Anything but a terminal refuses the request.
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0)
    return {};
  OutputTerminal terminal{.is_terminal = true};
  if (size.ws_col != 0 && size.ws_row != 0)
    terminal.size = TerminalSize{size.ws_col, size.ws_row};
  return terminal;
}

}  // namespace kiv::main
