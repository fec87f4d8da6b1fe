#include "lib/darwin.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <tuple>

#include "e2e/e2e.h"
#include "lib/tracker.h"

namespace pelto {
namespace {

using darwin::hash;
using darwin::parseASOutput;
using darwin::parseWindowLine;

std::string Show(const std::vector<Window>& windows) {
  std::string out;
  for (const Window& w : windows)
    out += std::to_string(w.ID) + "/" + std::to_string(w.Desktop) + "/" + w.Name + "\n";
  return out;
}

std::string Show(const darwin::scriptResult& result) {
  std::string out;
  for (const darwin::processWindows& entry : result)
    out +=
        "[" + entry.proc.name + " " + std::to_string(entry.proc.id) + "]\n" + Show(entry.windows);
  return out;
}

TEST(DarwinHash, IsFnv1aOfTheBytes) {
  EXPECT_EQ(hash(""), 2166136261);
  EXPECT_EQ(hash("a"), 3826002220);
  EXPECT_EQ(hash("foobar"), 3214735720);
  // Bytes past 0x7f are taken as unsigned (a signed char would flip the high bits).
  EXPECT_EQ(hash("\xff\xfe"), 3491674896);
  EXPECT_EQ(hash("\xff\xfe\xfd"), 2371999255);
}

TEST(DarwinParse, WindowLines) {
  struct Case {
    std::string_view line;
    int64_t pid;
    std::string name;
    int64_t id;
  } cases[] = {
      {"WINDOW 12:Inbox", 5, "Inbox", 12},
      {"WINDOW -1:Inbox", 5, "Inbox", -1},
      {"WINDOW +7:a: b", 5, "a: b", 7},
      // Without a number the same title in the same process always gets the same id.
      {"WINDOW missing value:Untitled", 77, "Untitled", hash("Untitled77")},
      {"WINDOW :Untitled", 77, "Untitled", hash("Untitled77")},
      {"WINDOW 1x:t", -3, "t", hash("t-3")},
      {"WINDOW 99999999999999999999:t", 0, "t", hash("t0")},
      {"WINDOW 3:", 0, "", 3},
  };
  for (const Case& c : cases) {
    darwin::windowLine got = parseWindowLine(c.line, c.pid);
    EXPECT_EQ(got.name, c.name) << c.line;
    EXPECT_EQ(got.id, c.id) << c.line;
  }
}

TEST(DarwinParse, GroupsWindowsUnderTheirProcess) {
  struct Case {
    std::string_view output;
    std::string want;
  } cases[] = {
      {"", ""},
      {"PROCESS 101:Finder\nWINDOW 5:Downloads\nWINDOW 6:Home\nPROCESS 303:Dock\n",
       "[Finder 101]\n5/0/Downloads - Finder\n6/0/Home - Finder\n[Dock 303]\n"},
      // Lines before any process belong to the one with an empty name and id 0.
      {"WINDOW 4:orphan\nPROCESS 1:A\n", "[ 0]\n4/0/orphan - \n[A 1]\n"},
      // A process logged again starts its list anew.
      {"PROCESS 1:A\nWINDOW 2:w\nPROCESS 1:A\nWINDOW 3:v", "[A 1]\n3/0/v - A\n"},
      // The same name with another id is another process.
      {"PROCESS 1:A\nPROCESS 2:A\nWINDOW 3:v\n", "[A 1]\n[A 2]\n3/0/v - A\n"},
      {"PROCESS 1:A:B\nWINDOW 3:a:b\n", "[A:B 1]\n3/0/a:b - A:B\n"},
      {"PROCESS -3:neg\nPROCESS +4:plus\n", "[neg -3]\n[plus 4]\n"},
      // Anything else is noise: other lines, a prefix not at the start, no ":" after a prefix.
      {"osascript: note\n  PROCESS 1:x\nPROCESSES 2:y\nPROCESS 5\nWINDOW 6\nWINDOWS 7:z\n", ""},
  };
  for (const Case& c : cases) {
    Result<darwin::scriptResult> got = parseASOutput(c.output);
    ASSERT_TRUE(got.ok()) << c.output << got.error().message;
    EXPECT_EQ(Show(*got), c.want) << c.output;
  }
}

TEST(DarwinParse, RefusesAProcessIdThatIsNotANumber) {
  struct Case {
    std::string_view output;
    std::string error;
  } cases[] = {
      {"PROCESS abc:Finder\n", R"(parsing "abc": invalid syntax)"},
      {"PROCESS :Finder\n", R"(parsing "": invalid syntax)"},
      {"PROCESS 1 :Finder\n", R"(parsing "1 ": invalid syntax)"},
      {"PROCESS 99999999999999999999:Finder\n",
       R"(parsing "99999999999999999999": value out of range)"},
  };
  for (const Case& c : cases) {
    Result<darwin::scriptResult> got = parseASOutput(c.output);
    ASSERT_FALSE(got.ok()) << c.output;
    EXPECT_EQ(got.error().message, c.error);
  }
}

// Puts the fake osascript first on PATH for one test; its replies are set per script.
class DarwinTrackerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.mkdir("bin");
    dir_.mkdir("osascript-replies");
    dir_.symlink(TEST_SOURCE_DIR "/tests/fakes/osascript", "bin/osascript");
    if (const char* path = std::getenv("PATH"))
      old_path_ = path;
    UsePath(dir_ / "bin" + ":" + old_path_.value_or("/usr/bin:/bin"));
  }
  void TearDown() override {
    if (old_path_)
      ::setenv("PATH", old_path_->c_str(), 1);
    else
      ::unsetenv("PATH");
  }
  void UsePath(const std::string& path) { ::setenv("PATH", path.c_str(), 1); }
  void Reply(const std::string& script, std::string_view output, int status = 0) {
    dir_.write("osascript-replies/" + script + ".out", output);
    if (status != 0)
      dir_.write("osascript-replies/" + script + ".status", std::to_string(status));
  }
  void ClearReplies() {
    std::filesystem::remove_all(dir_ / "osascript-replies");
    dir_.mkdir("osascript-replies");
  }
  std::string Calls() const { return Read("calls"); }
  std::string Read(const std::string& name) const {
    try {
      return dir_.read("osascript-replies/" + name);
    } catch (const std::exception&) {
      return "";
    }
  }
  // A snapshot through the registry, as `pelto track` takes one; standard error kept apart.
  Result<Snapshot> Snap(std::string* err = nullptr) {
    ::testing::internal::CaptureStderr();
    Result<Snapshot> got = Trackers().NewTracker("darwin")->Snap();
    std::string written = ::testing::internal::GetCapturedStderr();
    if (err != nullptr)
      *err = written;
    else
      EXPECT_EQ(written, "");
    return got;
  }

  e2e::TempDir dir_;
  std::optional<std::string> old_path_;
};

TEST_F(DarwinTrackerTest, TakesASnapshotFromTheThreeScripts) {
  Reply("all",
        "PROCESS 101:Finder\nWINDOW 5:Downloads\nWINDOW missing value:Untitled\n"
        "PROCESS 202:Safari\nWINDOW 7:Start Page\nWINDOW 8:News\nPROCESS 303:Dock\n");
  Reply("front", "WINDOW 8:News\n");
  Reply("visible",
        "PROCESS 202:Safari\nWINDOW -1:News\nWINDOW -1:Start Page\n"
        "PROCESS 303:Dock\nWINDOW -1:Dock\nWINDOW -1:Dock\n"
        "PROCESS 101:Finder\nWINDOW -1:Untitled\n");
  Timestamp before = Timestamp::Now();
  Result<Snapshot> got = Snap();
  Timestamp after = Timestamp::Now();
  ASSERT_TRUE(got.ok()) << got.error().message;

  const int64_t untitled = hash("Untitled101");
  EXPECT_EQ(Show(got->Windows), "5/0/Downloads - Finder\n" + std::to_string(untitled) +
                                    "/0/Untitled - Finder\n7/0/Start Page - Safari\n"
                                    "8/0/News - Safari\n303/0/Dock\n");
  EXPECT_EQ(got->Active, 8);
  // A process whose application did not answer stands for each of its visible windows.
  EXPECT_THAT(got->Visible, ::testing::ElementsAre(8, 7, 303, 303, untitled));
  EXPECT_GE(got->Time.unix_seconds, before.unix_seconds);
  EXPECT_LE(got->Time.unix_seconds, after.unix_seconds);
  EXPECT_EQ(got->Time.zone, Timestamp::Zone::Local);

  // Each script on standard input, osascript given no arguments, one after the other.
  EXPECT_EQ(Calls(), "all 0\nfront 0\nvisible 0\n");
  EXPECT_EQ(Read("all.script"), darwin::kAllWindowsScript);
  EXPECT_EQ(Read("front.script"), darwin::kFrontWindowScript);
  EXPECT_EQ(Read("visible.script"), darwin::kVisibleWindowsScript);
}

TEST_F(DarwinTrackerTest, ActiveWindowFromTheFrontWindowScript) {
  struct Case {
    std::string_view front;
    int64_t active;
  } cases[] = {
      {"", 0},
      // The application did not answer: the process id stands in.
      {"WINDOW 202:News\n", 202},
      {"WINDOW missing value:News\n", hash("News0")},
      {"note\nWINDOW 9:x\n", 9},
  };
  for (const Case& c : cases) {
    Reply("front", c.front);
    Result<Snapshot> got = Snap();
    ASSERT_TRUE(got.ok()) << got.error().message;
    EXPECT_EQ(got->Active, c.active) << c.front;
  }
}

TEST_F(DarwinTrackerTest, NothingOpenGivesEmptyLists) {
  Result<Snapshot> got = Snap();
  ASSERT_TRUE(got.ok()) << got.error().message;
  EXPECT_THAT(got->Windows, ::testing::IsEmpty());
  EXPECT_THAT(got->Visible, ::testing::IsEmpty());
  EXPECT_EQ(got->windows_when_empty, EmptyList::Null);
  EXPECT_EQ(got->visible_when_empty, EmptyList::Null);
}

TEST_F(DarwinTrackerTest, WarnsOfAVisibleWindowItCannotMatch) {
  Reply("all", "PROCESS 202:Safari\nWINDOW 7:Start Page\nWINDOW 8:News\n");
  Reply("visible", "PROCESS 202:Safari\nWINDOW -1:News \"today\"\nWINDOW -1:Start Page\n");
  std::string err;
  Result<Snapshot> got = Snap(&err);
  ASSERT_TRUE(got.ok()) << got.error().message;
  EXPECT_THAT(got->Visible, ::testing::ElementsAre(7));
  // The logger's date and time, then the warning.
  ASSERT_GE(err.size(), 20u);
  EXPECT_THAT(err.substr(0, 20),
              ::testing::MatchesRegex("[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} "));
  EXPECT_EQ(err.substr(20),
            R"(warning: window ID not found for visible window "News \"today\" - Safari")"
            "\n");
}

TEST_F(DarwinTrackerTest, Failures) {
  struct Case {
    const char* what;
    std::vector<std::tuple<std::string, std::string, int>> replies;
    std::string error;
    std::string calls;
  } cases[] = {
      {"the all-windows script fails",
       {{"all", "execution error: not allowed (-1743)\n", 1}},
       "AppleScript error: exit status 1, output was:\nexecution error: not allowed (-1743)\n",
       "all 0\n"},
      {"the front-window script fails",
       {{"front", "", 3}},
       "AppleScript error: exit status 3, output was:\n",
       "all 0\nfront 0\n"},
      {"the visible-windows script fails",
       {{"visible", "PROCESS 1:A\nboom\n", 1}},
       "AppleScript error: exit status 1, output was:\nPROCESS 1:A\nboom\n",
       "all 0\nfront 0\nvisible 0\n"},
      {"a process id is not a number",
       {{"all", "PROCESS 1:A\nPROCESS x1:B\n", 0}},
       R"(parsing "x1": invalid syntax)",
       "all 0\n"},
      {"two active windows",
       {{"front", "WINDOW 1:a\nWINDOW 2:b\n", 0}},
       "found more than one active window: [{ID:1 Desktop:0 Name:a - } {ID:2 Desktop:0 Name:b - }]",
       "all 0\nfront 0\n"},
      {"two active processes",
       {{"front", "PROCESS 1:A\nWINDOW 3:x\nPROCESS 2:B\nWINDOW 4:y\n", 0}},
       "found more than one active process: map[{name:A id:1}:[{ID:3 Desktop:0 Name:x - A}] "
       "{name:B id:2}:[{ID:4 Desktop:0 Name:y - B}]]",
       "all 0\nfront 0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearReplies();
    for (const auto& [script, output, status] : c.replies)
      Reply(script, output, status);
    Result<Snapshot> got = Snap();
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().message, c.error);
    EXPECT_EQ(Calls(), c.calls);
  }
}

TEST_F(DarwinTrackerTest, FailsWhenOsascriptIsMissing) {
  UsePath(dir_ / "nothing-here");
  Result<Snapshot> got = Snap();
  ASSERT_FALSE(got.ok());
  EXPECT_THAT(got.error().message, ::testing::StartsWith("AppleScript error: "));
  EXPECT_THAT(got.error().message, ::testing::EndsWith(", output was:\n"));
}

TEST(DarwinTracker, DepsNamesThePermission) {
  EXPECT_EQ(Trackers().NewTracker("darwin")->Deps(),
            "\nYou will need to enable privileges for \"Terminal\" in System Preferences > "
            "Security & Privacy > Privacy > Accessibility.\n"
            "See https://support.apple.com/guide/mac-help/"
            "allow-accessibility-apps-to-access-your-mac-mh43185/mac for details.\n\n"
            "Note: this command prints out this message regardless of whether this has been "
            "done or not.\n");
}

}  // namespace
}  // namespace pelto
