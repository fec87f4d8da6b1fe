// Helpers of pelto's end-to-end tests: running the binary, masking the parts of its output
// that change from run to run, and a set of fake X11 tools on PATH.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "e2e/e2e.h"

namespace pelto_test {

/// Runs the built pelto with exactly these arguments, environment and standard input.
e2e::Result Pelto(std::vector<std::string> args, std::vector<std::string> env,
                  std::string stdin_data = "");

/// `text` with every snapshot time replaced by "TIME" and its zone ("TIME Z", "TIME +02:00"),
/// after checking it is RFC 3339, and every logger prefix at a line start by "DATE ".
std::string Masked(std::string_view text);

/// What a failed command writes on standard error (masked): the message, then the message
/// again through the logger, which ends it with a line break unless it has one.
std::string Twice(std::string_view message);

/// The names in a directory, sorted.
std::vector<std::string> Entries(const std::string& dir);

/// Whether the process `pid` has ended (or only waits to be reaped by someone else).
bool ProcessEnded(pid_t pid);

/// xwininfo's answer for a window at (x, y) of the given size.
std::string Xwininfo(long x, long y, long width, long height);

/// Fake xdpyinfo, wmctrl, xwininfo and xdotool in a directory that is the whole PATH (with
/// bash and grep beside them, for the one pipeline). Each answers its arguments with the
/// output and status set for them, and fails for arguments it has no answer for; every call
/// is logged.
class FakeTools {
 public:
  FakeTools();

  /// Answer to `command` (the tool name and its arguments joined by blanks, as in
  /// "xwininfo -id 12 -stats"); xdpyinfo's answer is under "xdpyinfo".
  void Answer(const std::string& command, std::string_view output, int status = 0);
  /// Removes a tool from PATH.
  void Remove(const std::string& tool);
  /// Makes `tool` run the shell script `script` instead.
  void Replace(const std::string& tool, const std::string& script);
  /// What a script left in the file `name` of the fakes' directory ("$0.pid" for bin/wmctrl
  /// is bin/wmctrl.pid).
  std::string Read(const std::string& name) const { return dir_.read(name); }
  /// The path of the file `name` of the fakes' directory.
  std::string Path(const std::string& name) const { return dir_ / name; }

  /// PATH set to the fake tools, TZ to `zone`.
  std::vector<std::string> Env(const std::string& zone = "UTC") const;
  /// The calls so far, one line each.
  std::string Calls() const;

 private:
  e2e::TempDir dir_;
};

}  // namespace pelto_test
