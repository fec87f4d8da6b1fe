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

/// Sets `name` in the command's environment, replacing an earlier value.
void SetEnv(e2e::Command& command, const std::string& name, const std::string& value);

/// `log` with the date and time that start each log line replaced by "~"; a line that does
/// not start with a well-formed date stays as it is.
std::string Undated(const std::string& log);

/// The usage text for the invocation name `program`.
std::string UsageFor(const std::string& program);

}  // namespace tavo::testing
