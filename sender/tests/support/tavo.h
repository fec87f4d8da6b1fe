// Running the built tavo in the tests: its environment, and its log with the dates taken out.
#pragma once

#include <string>
#include <vector>

#include "e2e/e2e.h"

namespace tavo::testing {

/// A run of tavo with `args` in `dir`: the environment holds PATH, TMPDIR=`dir` (so the
/// release marker is the test's own) and a release host on a closed loopback port, so that
/// no run ever reaches outside the machine.
e2e::Command Tavo(const e2e::TempDir& dir, std::vector<std::string> args);

/// Makes `command`, a run of tavo inside a network namespace ("ip netns exec NAME tavo ..."),
/// run tavo as `user` through `wrappers` (a command that runs the rest, such as prlimit), from
/// a copy when the user cannot reach the build tree (a clone in a home only its owner may
/// enter): only setpriv itself keeps root's right to pass through it. "ip netns exec" needs
/// root, so the user is taken on inside the namespace.
void RunAsUser(e2e::Command& command, const e2e::User& user,
               std::vector<std::string> wrappers = {});

/// Sets `name` in the command's environment, replacing an earlier value.
void SetEnv(e2e::Command& command, const std::string& name, const std::string& value);

/// `log` with the date and time that start each log line replaced by "~"; a line that does
/// not start with a well-formed date stays as it is.
std::string Undated(const std::string& log);

/// `text` with every run of digits that stands between `before` and `after` replaced by
/// "N" (for figures that vary from run to run, such as a time taken).
std::string MaskNumbers(std::string text, const std::string& before, const std::string& after);

/// A port on 127.0.0.1 where nothing listens for as long as this lives: a socket is bound to
/// it but does not listen, so connections to it are refused and no other program can take it.
class ClosedPort {
 public:
  ClosedPort();
  ~ClosedPort();
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

/// The usage text for the invocation name `program`.
std::string UsageFor(const std::string& program);

}  // namespace tavo::testing
