// `pelto track` against fake X11 tools: the parsing cases and failures a real desktop
// cannot be made to produce.
#include <signal.h>
#include <unistd.h>

#include <sstream>

#include <gtest/gtest.h>

#include "pelto_e2e.h"

namespace pelto_test {
namespace {

// A window counts as visible when it is on the current desktop or sticky and at least one of its
// corners lies inside the screen. The windows here each meet or miss one part of that rule, and
// the rows of wmctrl mix the forms of ID and title that the parser has to take.
TEST(TrackFake, ParsesEveryToolAndJudgesVisibility) {
  FakeTools tools;
  tools.Answer("xdpyinfo", "  dimensions:    800x600 pixels (211x158 millimeters)\n");
  // IDs follow the C prefixes: 0x00a00003 is 10485763, 012 is octal and means 10, and 13 is
  // decimal. Titles lose the white space around them, including the tab and the carriage return in
  // the last row.
  tools.Answer("wmctrl -l",
               "0x00a00003  1 host editor - notes  <b>\n"  // current desktop, on screen
               "0x00a00004 -1 host sticky\n"               // sticky, left edge off screen
               "0x00a00005  0 host other desktop\n"
               "012  1 host corners off\n"  // octal id
               "0x00a00007  1 host\n"       // no title: skipped
               "0x00a00008  1 N/A Hud\n"    // a system window: dropped
               "13  1 host  \t spaced  \r\n");
  // The star marks desktop 1 as the current one.
  tools.Answer("wmctrl -d", "0  - DG: 800x600\n1  * DG: 800x600\n2  - DG: 800x600\n");
  tools.Answer("xwininfo -id 10485763 -stats", Xwininfo(10, 10, 100, 100));
  // The left edge is at -50 and the width is 60, so the right corners are at x = 10, inside the
  // screen. That is enough to make this sticky window visible.
  tools.Answer("xwininfo -id 10485764 -stats", Xwininfo(-50, 0, 60, 10));
  // This window covers the whole screen but is on desktop 0, so its position does not help it.
  tools.Answer("xwininfo -id 10485765 -stats", Xwininfo(0, 0, 800, 600));
  // From -10 to 890 across and from -10 to 690 down, the window covers the 800x600 screen while
  // all four corners are outside it, so it does not count as visible.
  tools.Answer("xwininfo -id 10 -stats", Xwininfo(-10, -10, 900, 700));
  // Columns run from 0 to 799, so a left edge at 800 is just off the screen.
  tools.Answer("xwininfo -id 13 -stats", Xwininfo(800, 0, 10, 10));
  tools.Answer("xdotool getactivewindow", " 10485764 \n");

  e2e::Result r = Pelto({"track"}, tools.Env());
  r.out = Masked(r.out);
  // Standard output gets the indented form, unlike the compact one in a data file. The windows
  // keep the order of wmctrl, and two of the seven rows are gone. Windows off the screen or on
  // another desktop are still listed; they are only missing from Visible.
  EXPECT_TRUE(e2e::Matches(r, {.out = R"({
  "Time": "TIME Z",
  "Windows": [
    {
      "ID": 10485763,
      "Desktop": 1,
      "Name": "editor - notes \u003cb\u003e"
    },
    {
      "ID": 10485764,
      "Desktop": -1,
      "Name": "sticky"
    },
    {
      "ID": 10485765,
      "Desktop": 0,
      "Name": "other desktop"
    },
    {
      "ID": 10,
      "Desktop": 1,
      "Name": "corners off"
    },
    {
      "ID": 13,
      "Desktop": 1,
      "Name": "spaced"
    }
  ],
  "Active": 10485764,
  "Visible": [
    10485763,
    10485764
  ]
}
)"}));
  // One run per tool, in order, and xwininfo for every kept window with its ID in decimal.
  EXPECT_EQ(tools.Calls(),
            "xdpyinfo\nwmctrl -l\nwmctrl -d\nxwininfo -id 10485763 -stats\n"
            "xwininfo -id 10485764 -stats\nxwininfo -id 10485765 -stats\nxwininfo -id 10 -stats\n"
            "xwininfo -id 13 -stats\nxdotool getactivewindow\n");
}

TEST(TrackFake, AnEmptyDesktopHasNullLists) {
  FakeTools tools;
  tools.Answer("wmctrl -d", "0  - DG\n1  - DG\n");  // no current desktop marked: 0
  // XYZ-3 means three hours ahead of UTC, which shows that the time is written with the offset of
  // TZ. The extra words are ignored.
  e2e::Result r = Pelto({"track", "--out=", "extra", "words"}, tools.Env("XYZ-3"));
  r.out = Masked(r.out);
  EXPECT_TRUE(e2e::Matches(r, {.out = "{\n  \"Time\": \"TIME +03:00\",\n  \"Windows\": null,\n"
                                      "  \"Active\": 0,\n  \"Visible\": null\n}\n"}));
}

// Tools run in a fixed order: xdpyinfo, wmctrl -l, wmctrl -d, xwininfo for each window, xdotool.
// Every case spoils one step and relies on the answers FakeTools starts with for the steps before
// it.
TEST(TrackFake, ASnapshotEndsAtTheFirstToolThatFails) {
  // xdpyinfo runs in a bash pipeline with grep, so a missing xdpyinfo gives the same exit status 1
  // as one that fails, while a missing bash is reported as a program that cannot run.
  const std::string xdpy = "Try running `xdpyinfo | grep dimensions` to diagnose.";
  // Numbers are read by different rules: a desktop of 09 fails because the leading 0 makes it
  // octal, and 0x12 is fine as a window ID from wmctrl but not as the active window from xdotool.
  // In "desktops fail" the exit status 2 decides although there is output.
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::pair<std::string, int>>> answers;
    std::vector<std::string> removed;
    std::string message;
  } cases[] = {
      {"no display",
       {{"xdpyinfo", {"", 1}}},
       {},
       "xdpyinfo failed with error: exit status 1. " + xdpy},
      {"no xdpyinfo", {}, {"xdpyinfo"}, "xdpyinfo failed with error: exit status 1. " + xdpy},
      {"no bash",
       {},
       {"bash"},
       "xdpyinfo failed with error: cannot run bash: No such file or directory. " + xdpy},
      {"odd dimensions",
       {{"xdpyinfo", {"  dimensions:  1024 x 768 pixels\tx\n", 0}}},
       {},
       R"(could not parse viewport dimensions from output line "  dimensions:  1024 x 768 pixels\tx\n")"},
      {"huge screen",
       {{"xdpyinfo", {"dimensions: 99999999999999999999x1 pixels\n", 0}}},
       {},
       "integer \"99999999999999999999\" out of range"},
      {"wmctrl fails",
       {{"wmctrl -l", {"", 1}}},
       {},
       "wmctrl failed with error: exit status 1. Try running `wmctrl -l` to diagnose."},
      {"no wmctrl",
       {},
       {"wmctrl"},
       "wmctrl failed with error: cannot run wmctrl: No such file or directory. Try running "
       "`wmctrl -l` to diagnose."},
      {"bad window id",
       {{"wmctrl -l", {"0x12 0 h ok\n0xZZ 0 h bad\n", 0}}},
       {},
       "invalid integer \"0xZZ\""},
      {"bad desktop", {{"wmctrl -l", {"0x12 09 h octal nine\n", 0}}}, {}, "invalid integer \"09\""},
      {"desktops fail", {{"wmctrl -d", {"0 *\n", 2}}}, {}, "exit status 2"},
      {"bad desktop list", {{"wmctrl -d", {"zero *\n", 0}}}, {}, "invalid integer \"zero\""},
      {"xwininfo fails",
       {{"wmctrl -l", {"0x12 0 h gone\n", 0}}},
       {},
       "xwininfo failed with error: exit status 1"},
      {"no height",
       {{"wmctrl -l", {"0x12 0 h w\n", 0}},
        {"xwininfo -id 18 -stats",
         {"Absolute upper-left X: 1\nAbsolute upper-left Y: 2\nWidth: 3\n", 0}}},
       {},
       "could not parse window H from output Absolute upper-left X: 1\nAbsolute upper-left Y: "
       "2\nWidth: 3\n"},
      {"xdotool fails",
       {{"xdotool getactivewindow", {"", 1}}},
       {},
       "xdotool failed with error: exit status 1. Try running `xdotool getactivewindow` to "
       "diagnose."},
      {"hex active", {{"xdotool getactivewindow", {"0x12\n", 0}}}, {}, "invalid integer \"0x12\""},
  };
  for (const Case& c : cases) {
    // Fresh fakes for each case, since a removed tool or a changed answer would otherwise carry
    // over.
    FakeTools tools;
    for (const auto& [command, answer] : c.answers)
      tools.Answer(command, answer.first, answer.second);
    for (const std::string& tool : c.removed)
      tools.Remove(tool);
    e2e::Result r = Pelto({"track"}, tools.Env());
    r.err = Masked(r.err);
    EXPECT_TRUE(e2e::Matches(r, {.err = Twice(c.message), .status = 1})) << c.name;
  }
}

// A tool that never stops writing is killed with what it started, at the real limit; the
// snapshot fails and pelto goes on. (A tool that never ends is killed the same way, after a
// time limit that the in-process tests of running programs set short.)
TEST(TrackFake, AToolPastItsOutputLimitIsKilled) {
  FakeTools tools;
  // The fakes are the whole PATH, so the script names its programs by full path. It records the ID
  // of a background sleep and then becomes yes, whose endless lines are valid window rows, so the
  // failure can come only from the amount of output and not from parsing.
  tools.Replace("wmctrl",
                "/bin/sleep 1000 & echo $! > \"$0.pid\"; exec /usr/bin/yes 0x1 0 h title");
  e2e::Result r = Pelto({"track"}, tools.Env());
  r.err = Masked(r.err);
  EXPECT_TRUE(e2e::Matches(
      r, {.err = Twice("wmctrl failed with error: killed: more than 4 MiB of output. Try running "
                       "`wmctrl -l` to diagnose."),
          .status = 1}));
  pid_t child = std::stoi(tools.Read("bin/wmctrl.pid"));
  // The sleep is a child of the tool, not of pelto, so it ends only if the whole group of
  // processes is killed. Its end can come shortly after pelto's, hence the waiting.
  EXPECT_TRUE(e2e::wait_until([&] { return ProcessEnded(child); }));
}

// A run killed while it waits for a tool takes the tool, and what the tool started, with it.
TEST(TrackFake, AKilledRunLeavesNoToolRunning) {
  FakeTools tools;
  // Both IDs, the tool's own and its child's, go into a temporary file that is then renamed, so
  // the test never sees bin/wmctrl.pids half written. The final wait keeps the tool alive until it
  // is killed.
  tools.Replace("wmctrl",
                "/bin/sleep 1000 & echo $$ $! > \"$0.tmp\"; /bin/mv \"$0.tmp\" \"$0.pids\"; wait");
  e2e::Background pelto({.program = PELTO_BINARY, .args = {"track"}, .env = tools.Env()});
  // Once the file exists the tool is running and pelto is waiting for it; killing pelto earlier
  // could test nothing.
  ASSERT_TRUE(
      e2e::wait_until([&] { return ::access(tools.Path("bin/wmctrl.pids").c_str(), F_OK) == 0; }));
  // SIGKILL cannot be caught, so pelto gets no chance to clean up, and the end of the tools cannot
  // depend on a signal handler or on code at exit.
  ASSERT_EQ(::kill(pelto.pid(), SIGKILL), 0);
  EXPECT_EQ(pelto.stop().signal, SIGKILL);
  std::istringstream pids(tools.Read("bin/wmctrl.pids"));
  pid_t tool = 0, child = 0;
  // Reading must succeed for both numbers, or the checks below would ask about process 0.
  ASSERT_TRUE(pids >> tool >> child);
  EXPECT_TRUE(e2e::wait_until([&] { return ProcessEnded(tool) && ProcessEnded(child); },
                              std::chrono::seconds(10)));
}

TEST(TrackFake, DepPrintsTheInstallationText) {
  const std::string deps =
      "\nInstall the following command-line utilities via your package manager of choice:\n"
      "* xdpyinfo\n* xwininfo\n* xdotool\n* wmctrl\n\nFor example:\n"
      "* Debian: apt-get install x11-utils xdotool wmctrl\n\n"
      "Note: this command prints out this message regardless of whether the dependencies are "
      "already installed.\n\n";
  FakeTools tools;
  EXPECT_TRUE(e2e::Matches(Pelto({"dep"}, tools.Env()), {.out = deps}));
  // Words after dep are ignored, not refused.
  EXPECT_TRUE(e2e::Matches(Pelto({"dep", "ignored", "words"}, tools.Env()), {.out = deps}));
  EXPECT_EQ(tools.Calls(), "");  // nothing is checked or run
}

}  // namespace
}  // namespace pelto_test
