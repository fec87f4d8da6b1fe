// Running an external program to its end and capturing what it writes.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pelto {

/// What a run captures.
enum class Capture {
  Stdout,           ///< Standard output; the error output is thrown away.
  StdoutAndStderr,  ///< Both, interleaved as the program wrote them.
};

/// One run of a program.
struct ProgramCall {
  /// The program name (looked up on PATH unless it holds a slash) and its arguments, each
  /// passed as one word; no shell is involved.
  std::vector<std::string> argv;
  /// Written to the program's standard input, which is then closed; without it standard
  /// input is /dev/null.
  std::optional<std::string> input;
  Capture capture = Capture::Stdout;
};

/// What a run produced.
struct ProgramOutput {
  std::string output;  ///< Everything captured, also when the run failed.
  /// Why the run failed, empty when it ended with status 0: "exit status N", the signal that
  /// ended it, or why it could not be started.
  std::optional<std::string> failure;
};

/// Starts the program, feeds its input, captures its output and waits for it, without a time
/// limit.
ProgramOutput RunProgram(const ProgramCall& call);

}  // namespace pelto
