// The Linux tracker.
#include "lib/linux.h"

#include <limits>

#include "lib/process.h"
#include "lib/text.h"

namespace pelto {
namespace {

// The expressions for the tools' output, compiled once.
struct Expressions {
  RE2 dim{R"(dimensions:\s+([0-9]+)x([0-9]+)\s+pixels)"};
  RE2 x{R"(Absolute upper\-left X:\s+(\-?[0-9]+))"};
  RE2 y{R"(Absolute upper\-left Y:\s+(\-?[0-9]+))"};
  RE2 w{R"(Width:\s+([0-9]+))"};
  RE2 h{R"(Height:\s+([0-9]+))"};
};

const Expressions& Rx() {
  static const Expressions expressions;
  return expressions;
}

constexpr std::string_view kDeps = R"(
Install the following command-line utilities via your package manager of choice:
* xdpyinfo
* xwininfo
* xdotool
* wmctrl

For example:
* Debian: apt-get install x11-utils xdotool wmctrl

Note: this command prints out this message regardless of whether the dependencies are already installed.
)";

// A tool's output, or the error that its failure makes.
Result<std::string> Run(std::vector<std::string> argv, std::string_view failure_format_head,
                        std::string_view failure_format_tail) {
  ProgramOutput run = RunProgram({.argv = std::move(argv)});
  if (run.failure)
    return Error{std::string(failure_format_head) + *run.failure +
                 std::string(failure_format_tail)};
  return std::move(run.output);
}

bool OnScreen(int64_t x, int64_t y, const ScreenSize& screen) {
  return x >= 0 && x < screen.width && y >= 0 && y < screen.height;
}

}  // namespace

Result<int64_t> ParseInteger(std::string_view text, bool prefixed) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  int base = 10;
  if (prefixed && digits.size() >= 2 && digits[0] == '0' &&
      (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits.remove_prefix(2);
  } else if (prefixed && digits.size() >= 2 && digits[0] == '0') {
    base = 8;
    digits.remove_prefix(1);
  }
  if (digits.empty())
    return Error{"invalid integer \"" + std::string(text) + "\""};
  // Accumulated as a magnitude, so that the most negative value can be read.
  uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  uint64_t value = 0;
  for (char c : digits) {
    int digit = text::DigitValue(c);
    if (digit < 0 || digit >= base)
      return Error{"invalid integer \"" + std::string(text) + "\""};
    if (value > (limit - static_cast<uint64_t>(digit)) / static_cast<uint64_t>(base))
      return Error{"integer \"" + std::string(text) + "\" out of range"};
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
  }
  if (negative)
    return value == uint64_t{1} << 63 ? std::numeric_limits<int64_t>::min()
                                      : -static_cast<int64_t>(value);
  return static_cast<int64_t>(value);
}

Result<ScreenSize> ParseScreenSize(std::string_view output) {
  std::string width, height;
  if (!RE2::PartialMatch(output, Rx().dim, &width, &height))
    return Error{"could not parse viewport dimensions from output line " + text::Quote(output)};
  Result<int64_t> w = ParseInteger(width, false);
  if (!w)
    return w.error();
  Result<int64_t> h = ParseInteger(height, false);
  if (!h)
    return h.error();
  return ScreenSize{*w, *h};
}

Result<int64_t> ParseWinDim(const RE2& rx, std::string_view output, std::string_view name) {
  std::string value;
  if (!RE2::PartialMatch(output, rx, &value))
    return Error{"could not parse window " + std::string(name) + " from output " +
                 std::string(output)};
  return ParseInteger(value, false);
}

Result<Geometry> ParseGeometry(std::string_view output) {
  Geometry g;
  struct Field {
    const RE2& rx;
    const char* name;
    int64_t& value;
  } fields[] = {
      {Rx().x, "X", g.x}, {Rx().y, "Y", g.y}, {Rx().w, "W", g.width}, {Rx().h, "H", g.height}};
  for (Field& field : fields) {
    Result<int64_t> value = ParseWinDim(field.rx, output, field.name);
    if (!value)
      return value.error();
    field.value = *value;
  }
  return g;
}

Result<std::vector<Window>> ParseWindowList(std::string_view output) {
  std::vector<Window> windows;
  for (const std::vector<std::string_view>& fields : text::LineFields(output)) {
    if (fields.size() < 4)
      continue;
    Window window;
    Result<int64_t> id = ParseInteger(fields[0], true);
    if (!id)
      return id.error();
    Result<int64_t> desktop = ParseInteger(fields[1], true);
    if (!desktop)
      return desktop.error();
    window.ID = *id;
    window.Desktop = *desktop;
    for (size_t i = 3; i < fields.size(); ++i) {
      if (i > 3)
        window.Name += ' ';
      window.Name += fields[i];
    }
    if (!window.IsSystem())
      windows.push_back(std::move(window));
  }
  return windows;
}

Result<int64_t> ParseCurrentDesktop(std::string_view output) {
  int64_t current = 0;
  for (const std::vector<std::string_view>& fields : text::LineFields(output)) {
    if (fields.size() < 2)
      continue;
    Result<int64_t> number = ParseInteger(fields[0], true);
    if (!number)
      return number.error();
    if (fields[1] == "*")
      current = *number;
  }
  return current;
}

Result<int64_t> ParseActiveWindow(std::string_view output) {
  return ParseInteger(text::TrimSpace(output), false);
}

bool HasCornerOnScreen(const Geometry& g, const ScreenSize& screen) {
  int64_t right = 0, bottom = 0;
  bool right_ok = !__builtin_add_overflow(g.x, g.width, &right);
  bool bottom_ok = !__builtin_add_overflow(g.y, g.height, &bottom);
  return OnScreen(g.x, g.y, screen) || (right_ok && OnScreen(right, g.y, screen)) ||
         (bottom_ok && OnScreen(g.x, bottom, screen)) ||
         (right_ok && bottom_ok && OnScreen(right, bottom, screen));
}

std::string LinuxTracker::Deps() const {
  return std::string(kDeps);
}

Result<Snapshot> LinuxTracker::Snap() {
  // The one pipeline of the tracker, so the one place a shell runs.
  Result<std::string> dimensions = Run(
      {"bash", "-c", "xdpyinfo | grep dimensions"},
      "xdpyinfo failed with error: ", ". Try running `xdpyinfo | grep dimensions` to diagnose.");
  if (!dimensions)
    return dimensions.error();
  Result<ScreenSize> screen = ParseScreenSize(*dimensions);
  if (!screen)
    return screen.error();

  Result<std::string> list =
      Run({"wmctrl", "-l"}, "wmctrl failed with error: ", ". Try running `wmctrl -l` to diagnose.");
  if (!list)
    return list.error();
  Result<std::vector<Window>> windows = ParseWindowList(*list);
  if (!windows)
    return windows.error();

  Result<std::string> desktops = Run({"wmctrl", "-d"}, "", "");
  if (!desktops)
    return desktops.error();
  Result<int64_t> current = ParseCurrentDesktop(*desktops);
  if (!current)
    return current.error();

  Snapshot snapshot;
  for (const Window& window : *windows) {
    Result<std::string> info = Run({"xwininfo", "-id", std::to_string(window.ID), "-stats"},
                                   "xwininfo failed with error: ", "");
    if (!info)
      return info.error();
    Result<Geometry> geometry = ParseGeometry(*info);
    if (!geometry)
      return geometry.error();
    if (window.IsOnDesktop(*current) && HasCornerOnScreen(*geometry, *screen))
      snapshot.Visible.push_back(window.ID);
  }

  Result<std::string> active =
      Run({"xdotool", "getactivewindow"},
          "xdotool failed with error: ", ". Try running `xdotool getactivewindow` to diagnose.");
  if (!active)
    return active.error();
  Result<int64_t> active_id = ParseActiveWindow(*active);
  if (!active_id)
    return active_id.error();

  snapshot.Time = Timestamp::Now();
  snapshot.Windows = std::move(*windows);
  snapshot.Active = *active_id;
  return snapshot;
}

std::unique_ptr<Tracker> NewLinuxTracker() {
  return std::make_unique<LinuxTracker>();
}

}  // namespace pelto
