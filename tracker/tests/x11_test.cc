// `pelto track` on a real X11 desktop: Xvfb, openbox and xterm windows.
#include <gtest/gtest.h>

#include "pelto_e2e.h"
#include "x_desktop.h"

namespace pelto_test {
namespace {

// Checks pelto track against real windows, whose IDs are known only at run time. The expected text
// is therefore built from Listed entries, by Printed for standard output and by Stored for the
// data file. The main test changes the desktop step by step and waits for each change to show
// before it takes a snapshot, since the window manager acts on requests in its own time. Two short
// tests cover a missing window manager and a missing display.
struct Listed {
  int64_t id;
  int64_t desktop;
  std::string name;  // as written in JSON
};

// The indented snapshot that `track` prints, its time masked.
std::string Printed(const std::vector<Listed>& windows, int64_t active,
                    const std::vector<int64_t>& visible) {
  // Needs at least one window and one visible ID, because pelto prints null for an empty list, not
  // brackets.
  std::string out = "{\n  \"Time\": \"TIME Z\",\n  \"Windows\": [\n";
  for (size_t i = 0; i < windows.size(); ++i) {
    out += "    {\n      \"ID\": " + std::to_string(windows[i].id) +
           ",\n      \"Desktop\": " + std::to_string(windows[i].desktop) + ",\n      \"Name\": \"" +
           windows[i].name + "\"\n    }" + (i + 1 < windows.size() ? ",\n" : "\n");
  }
  out += "  ],\n  \"Active\": " + std::to_string(active) + ",\n  \"Visible\": [\n";
  for (size_t i = 0; i < visible.size(); ++i)
    out += "    " + std::to_string(visible[i]) + (i + 1 < visible.size() ? ",\n" : "\n");
  return out + "  ]\n}\n";
}

// The same snapshot as one entry of the data file.
std::string Stored(const std::vector<Listed>& windows, int64_t active,
                   const std::vector<int64_t>& visible) {
  std::string out = R"({"Time":"TIME Z","Windows":[)";
  for (size_t i = 0; i < windows.size(); ++i) {
    // The comma goes before every entry but the first; names are inserted as they are, so they
    // must already be escaped for JSON.
    out += std::string(i ? "," : "") + "{\"ID\":" + std::to_string(windows[i].id) +
           ",\"Desktop\":" + std::to_string(windows[i].desktop) + ",\"Name\":\"" + windows[i].name +
           "\"}";
  }
  out += "],\"Active\":" + std::to_string(active) + ",\"Visible\":[";
  for (size_t i = 0; i < visible.size(); ++i)
    out += std::string(i ? "," : "") + std::to_string(visible[i]);
  return out + "]}";
}

void Activate(XDesktop& desktop, int64_t id) {
  // The request returns before the focus has moved, hence the wait. The line break in the awaited
  // text keeps ID 12 from matching 123.
  desktop.Tool({"wmctrl", "-i", "-a", std::to_string(id)});
  desktop.WaitFor({"xdotool", "getactivewindow"}, std::to_string(id) + "\n");
}

TEST(X11, SnapshotsWhatIsOpenVisibleAndActive) {
  XDesktop desktop;
  int64_t editor = desktop.Open("notes.txt - Editor", 40, 40);
  int64_t spaced = desktop.Open("two  blanks <&>", 400, 300);
  desktop.Open("Desktop", 600, 100);  // a system name: never recorded
  int64_t elsewhere = desktop.Open("elsewhere", 100, 400);
  int64_t everywhere = desktop.Open("everywhere", 700, 500);
  int64_t left = desktop.Open("half off the left", 200, 200);

  desktop.Tool({"wmctrl", "-i", "-r", std::to_string(elsewhere), "-t", "2"});
  // Desktop -1 means all desktops, which makes the window sticky.
  desktop.Tool({"xdotool", "set_desktop_for_window", std::to_string(everywhere), "-1"});
  // The fields are gravity, x, y, width and height; -1 leaves the size alone.
  desktop.Tool({"wmctrl", "-i", "-r", std::to_string(left), "-e", "0,-100,300,-1,-1"});
  // A snapshot taken before these three changes show would record the old desktops and position.
  desktop.WaitFor({"wmctrl", "-l"}, " 2 ");
  desktop.WaitFor({"wmctrl", "-l"}, "-1 ");
  desktop.WaitFor({"xwininfo", "-id", std::to_string(left)}, "Absolute upper-left X:  -");
  Activate(desktop, editor);

  // In the order of opening, which later activations do not alter, so the same list serves every
  // snapshot. The double blank is expected as one, and the doubled backslashes leave the JSON
  // escapes as plain text.
  std::vector<Listed> windows = {{editor, 0, "notes.txt - Editor"},
                                 {spaced, 0, "two blanks \\u003c\\u0026\\u003e"},
                                 {elsewhere, 2, "elsewhere"},
                                 {everywhere, -1, "everywhere"},
                                 {left, 0, "half off the left"}};
  e2e::Result r = Pelto({"track"}, desktop.Env());
  r.out = Masked(r.out);
  EXPECT_TRUE(
      e2e::Matches(r, {.out = Printed(windows, editor, {editor, spaced, everywhere, left})}));

  // On desktop 2 only the window there and the sticky one are visible.
  desktop.Tool({"wmctrl", "-s", "2"});
  desktop.WaitFor({"wmctrl", "-d"}, "2  *");
  // Switching desktops may move the focus by itself, so the active window is set explicitly.
  Activate(desktop, elsewhere);
  r = Pelto({"track"}, desktop.Env());
  r.out = Masked(r.out);
  EXPECT_TRUE(e2e::Matches(r, {.out = Printed(windows, elsewhere, {elsewhere, everywhere})}));

  // The listing of the file names them by their classification.
  e2e::TempDir dir;
  const std::string file = dir / "data.json";
  EXPECT_TRUE(e2e::Matches(Pelto({"track", "-o", file}, desktop.Env()), {}));
  // Only the focus changes between the two runs, so the stored entries differ in nothing but
  // Active, and the second must be appended to the first.
  Activate(desktop, everywhere);
  EXPECT_TRUE(e2e::Matches(Pelto({"track", "-o", file}, desktop.Env()), {}));
  EXPECT_EQ(Masked(dir.read("data.json")),
            "{\"Snapshots\":[" + Stored(windows, elsewhere, {elsewhere, everywhere}) + "," +
                Stored(windows, everywhere, {elsewhere, everywhere}) + "]}\n");

  e2e::Result listing = Pelto({"show", "-i", file}, desktop.Env());
  // Drops the first line and, below, cuts after the first "Other" line, so only the first snapshot
  // is compared. Its active window is not repeated under Visible, and "notes.txt - Editor" shows
  // as [Editor||notes.txt].
  std::string lines = listing.out.substr(listing.out.find('\n') + 1);
  EXPECT_EQ(lines.substr(0, lines.find("\n", lines.find("Other"))),
            "\tActive: [||elsewhere]\n\tVisible: [||everywhere], \n"
            "\tOther: [Editor||notes.txt], [||two blanks <&>], [||half off the left], ");
}

TEST(X11, WithoutAWindowManagerTheWindowListFails) {
  // The X server still answers xdpyinfo, so the snapshot gets as far as wmctrl, which needs a
  // window manager for its list.
  XDesktop desktop(false);
  desktop.Open("lonely", 10, 10);
  e2e::Result r = Pelto({"track"}, desktop.Env());
  r.err = Masked(r.err);
  EXPECT_TRUE(e2e::Matches(
      r, {.err = Twice("wmctrl failed with error: exit status 1. Try running `wmctrl -l` to "
                       "diagnose."),
          .status = 1}));
}

TEST(X11, WithoutADisplayTheScreenSizeFails) {
  // The real tools are on PATH but DISPLAY is not set, so xdpyinfo has no screen to report and
  // grep finds no line.
  e2e::Result r = Pelto({"track"}, {"PATH=/usr/bin:/bin", "TZ=UTC"});
  r.err = Masked(r.err);
  EXPECT_TRUE(e2e::Matches(r, {.err = Twice("xdpyinfo failed with error: exit status 1. Try "
                                            "running `xdpyinfo | grep dimensions` to diagnose."),
                               .status = 1}));
}

}  // namespace
}  // namespace pelto_test
