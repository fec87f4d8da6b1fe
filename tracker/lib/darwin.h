// The macOS tracker: samples the desktop through three AppleScript scripts run
// by osascript and parses the lines they log.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/data.h"
#include "lib/result.h"
#include "lib/tracker.h"

namespace pelto {

/// The tracker registered as "darwin". Every window gets Desktop 0 and the Name
/// "<window title> - <process name>".
class DarwinTracker : public Tracker {
 public:
  /// Which permission the terminal needs, and where to give it.
  std::string Deps() const override;
  /// Runs the all-windows, front-window and visible-windows scripts, one after
  /// the other.
  Result<Snapshot> Snap() override;
};

std::unique_ptr<Tracker> NewDarwinTracker();

namespace darwin {

/// The scripts sent to osascript on its standard input. Each logs "PROCESS
/// <pid>:<name>" and "WINDOW <id>:<title>" lines (the front-window script only
/// one WINDOW line).
extern const std::string_view kAllWindowsScript;
extern const std::string_view kFrontWindowScript;
extern const std::string_view kVisibleWindowsScript;

/// The key under which a script's windows are grouped.
struct process {
  std::string name;
  int64_t id = 0;
  bool operator==(const process&) const = default;
};

/// One process of a script's output with the windows logged for it, in their
/// logged order.
struct processWindows {
  process proc;
  std::vector<Window> windows;
};

/// A script's output by process, in the order the processes were first logged.
using scriptResult = std::vector<processWindows>;

/// The 32-bit FNV-1a hash of the bytes of `text`, as a non-negative number.
int64_t hash(std::string_view text);

/// The title and id of a "WINDOW <id>:<title>" line. An id that is not a
/// decimal number (a script logs "missing value" for a window without one)
/// becomes hash(title + decimal pid).
struct windowLine {
  std::string name;
  int64_t id = 0;
};
windowLine parseWindowLine(std::string_view line, int64_t pid);

/// Groups the WINDOW lines of `output` under the PROCESS line before them (a
/// process with empty name and id 0 before the first one). Lines of any other
/// kind, and PROCESS and WINDOW lines without a ":", are skipped. Fails when a
/// process id is not a decimal number.
Result<scriptResult> parseASOutput(std::string_view output);

/// Runs `script` through osascript (standard output and error output captured
/// together) and parses what it logged. A run that cannot start or ends with a
/// non-zero status fails with "AppleScript error: <reason>, output
/// was:\n<output>".
Result<scriptResult> runAS(std::string_view script);

}  // namespace darwin
}  // namespace pelto
