// A real X11 desktop for the tests: Xvfb on a display it picks itself (so tests can run side
// by side), optionally with the openbox window manager, and xterm windows with known titles.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "e2e/e2e.h"

namespace pelto_test {

class XDesktop {
 public:
  /// Starts a 1024x768 screen, and openbox when `window_manager`. Throws when either does
  /// not come up, which fails the test.
  explicit XDesktop(bool window_manager = true);
  ~XDesktop();
  XDesktop(const XDesktop&) = delete;
  XDesktop& operator=(const XDesktop&) = delete;

  /// PATH, HOME, DISPLAY and TZ (UTC) for a program on this desktop.
  std::vector<std::string> Env() const;

  /// Opens an xterm titled `title` at `x`, `y` and waits until the window manager lists it
  /// (or, without one, until it exists); returns its window ID.
  int64_t Open(const std::string& title, int x, int y);

  /// Runs an X11 tool on this desktop and returns its output; throws when it fails.
  std::string Tool(const std::vector<std::string>& argv) const;

  /// Waits until `tool` prints something containing `text`; throws after a while.
  void WaitFor(const std::vector<std::string>& tool, const std::string& text) const;

 private:
  e2e::TempDir home_;
  std::string display_;
  std::unique_ptr<e2e::Background> server_;
  std::unique_ptr<e2e::Background> window_manager_;
  std::vector<std::unique_ptr<e2e::Background>> clients_;
};

}  // namespace pelto_test
