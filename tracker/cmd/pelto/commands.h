// The program's commands (track, show, dep) and its entry: parse, run one command, and turn
// the outcome into messages and an exit status.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "cmd/pelto/cli.h"
#include "lib/result.h"
#include "lib/tracker.h"

namespace pelto {

/// The usage text of the help (it begins with a line break and ends with two).
extern const char* const kUsage;

/// The commands track, show and dep with their options, as the parser takes them.
std::vector<cli::CommandSpec> Commands();

/// Where a command reads and writes.
struct Streams {
  std::FILE* in = stdin;
  std::FILE* out = stdout;
  std::FILE* err = stderr;
};

/// `track`: takes a snapshot with the system's tracker; prints it indented when `out` is
/// empty, else appends it to the data file `out` (read whole, rewritten safely).
Result<void> Track(const TrackerRegistry& trackers, const std::string& out, const Streams& io);

/// `show`: with `in`, prints the data file as the text listing, or as the HTML report when
/// `what` is "stats"; without, classifies each window of one snapshot read from standard input.
Result<void> Show(const std::string& in, const std::string& what, const Streams& io);

/// `dep`: prints the system tracker's installation text.
Result<void> Dep(const TrackerRegistry& trackers, const Streams& io);

/// Runs the program on `args` (program name dropped): exit status 0 on success, 1 after a
/// command failed (its error printed, then logged), 2 for an invalid command line (the
/// parser's message and the help printed on standard error). `terminal_width` is what the
/// help wraps to.
int RunPelto(const std::vector<std::string>& args, const TrackerRegistry& trackers,
             const Streams& io, size_t terminal_width);

/// The width of the terminal on standard input; 80 when it is not a terminal.
size_t StdinTerminalWidth();

}  // namespace pelto
