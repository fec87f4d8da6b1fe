// Process start of pelto.
#include "cmd/pelto/commands.h"

int main(int argc, char** argv) {
  const pelto::TrackerRegistry& trackers = pelto::Trackers();  // registered before parsing
  std::vector<std::string> args(argv + 1, argv + argc);
  return pelto::RunPelto(args, trackers, pelto::Streams{}, pelto::StdinTerminalWidth());
}
