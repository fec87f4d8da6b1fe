// The Linux tracker: a snapshot of an X11 desktop taken by running the X11 command-line
// tools (xdpyinfo through bash, wmctrl, xwininfo, xdotool) and parsing what they print.
#pragma once

#include <re2/re2.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/data.h"
#include "lib/result.h"
#include "lib/tracker.h"

namespace pelto {

/// Samples an X11 desktop; keeps no state between snapshots.
class LinuxTracker : public Tracker {
 public:
  std::string Deps() const override;
  /// Runs the tools one after the other; the first that fails ends the snapshot with an
  /// error naming it.
  Result<Snapshot> Snap() override;
};

std::unique_ptr<Tracker> NewLinuxTracker();

/// Screen size in pixels.
struct ScreenSize {
  int64_t width = 0;
  int64_t height = 0;
};

/// A window's position and size as xwininfo reports them.
struct Geometry {
  int64_t x = 0, y = 0, width = 0, height = 0;
};

/// Reads a signed 64-bit integer: decimal, or with `prefixed` a "0x"/"0X" prefix for
/// hexadecimal and a leading "0" for octal; an optional sign in front.
Result<int64_t> ParseInteger(std::string_view text, bool prefixed);

/// The screen size from `xdpyinfo | grep dimensions`.
Result<ScreenSize> ParseScreenSize(std::string_view output);

/// The first group of `rx` in `output` as a decimal integer; without a match the error
/// "could not parse window NAME from output OUTPUT".
Result<int64_t> ParseWinDim(const RE2& rx, std::string_view output, std::string_view name);

/// A window's geometry from `xwininfo -id ID -stats`.
Result<Geometry> ParseGeometry(std::string_view output);

/// The windows of `wmctrl -l`, in order: lines with fewer than four fields skipped, system
/// windows dropped, runs of white space in titles made one blank.
Result<std::vector<Window>> ParseWindowList(std::string_view output);

/// The current desktop from `wmctrl -d`: the last line marked "*", else 0.
Result<int64_t> ParseCurrentDesktop(std::string_view output);

/// The active window's ID from `xdotool getactivewindow`: a decimal number, white space around
/// it.
Result<int64_t> ParseActiveWindow(std::string_view output);

/// Whether at least one corner of the window lies on the screen.
bool HasCornerOnScreen(const Geometry& window, const ScreenSize& screen);

}  // namespace pelto
