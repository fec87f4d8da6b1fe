// Running an external program to its end and capturing what it writes.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace pelto {

/// What a run captures.
enum class Capture {
  Stdout,           ///< Standard output; the error output is thrown away.
  StdoutAndStderr,  ///< Both, interleaved as the program wrote them.
};

/// How long a program may run, and how much it may write, before it is killed: no tool may
/// keep the tracker waiting or fill its memory.
inline constexpr std::chrono::seconds kToolTimeLimit{5};
inline constexpr size_t kToolOutputLimit = size_t{4} << 20;

/// One run of a program.
struct ProgramCall {
  /// The program name (looked up on PATH unless it holds a slash) and its arguments, each
  /// passed as one word; no shell is involved.
  std::vector<std::string> argv;
  /// Written to the program's standard input, which is then closed; without it standard
  /// input is /dev/null.
  std::optional<std::string> input;
  Capture capture = Capture::Stdout;
  /// Past either limit the program is killed, with every process of its own process group
  /// (what it started), and the run fails.
  std::chrono::milliseconds time_limit = kToolTimeLimit;
  size_t output_limit = kToolOutputLimit;
};

/// What a run produced.
struct ProgramOutput {
  std::string output;  ///< Everything captured, also when the run failed.
  /// Why the run failed, empty when it ended with status 0: "exit status N", the signal that
  /// ended it, a limit it went past, or why it could not be started.
  std::optional<std::string> failure;
};

/// Starts the program in a process group of its own, feeds its input, captures its output
/// and waits for it, within the call's limits. The group's leader is a copy of this process
/// that ends the whole group should this process die while the program runs. Call it from
/// the thread that lives longest: the leader learns of the death of the calling thread.
ProgramOutput RunProgram(const ProgramCall& call);

}  // namespace pelto
