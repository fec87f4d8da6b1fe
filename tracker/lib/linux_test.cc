#include "lib/linux.h"

#include <gtest/gtest.h>

#include <limits>

namespace pelto {
namespace {

TEST(LinuxTracker, ReadsIntegersByTheirPrefix) {
  struct Case {
    std::string_view text;
    bool prefixed;
    std::optional<int64_t> want;
  } cases[] = {
      {"0x01600003", true, 0x01600003},
      {"0X1f", true, 31},
      {"017", true, 15},
      {"0", true, 0},
      {"-1", true, -1},
      {"+42", true, 42},
      {"-0x10", true, -16},
      {"9223372036854775807", true, std::numeric_limits<int64_t>::max()},
      {"-9223372036854775808", false, std::numeric_limits<int64_t>::min()},
      {"0x7fffffffffffffff", true, std::numeric_limits<int64_t>::max()},
      {"017", false, 17},
      {"0x10", false, std::nullopt},
      {"9223372036854775808", true, std::nullopt},
      {"0x8000000000000000", true, std::nullopt},
      {"08", true, std::nullopt},
      {"0x", true, std::nullopt},
      {"", true, std::nullopt},
      {"-", false, std::nullopt},
      {"12a", false, std::nullopt},
      {" 1", false, std::nullopt},
  };
  for (const Case& c : cases) {
    Result<int64_t> got = ParseInteger(c.text, c.prefixed);
    EXPECT_EQ(got.ok(), c.want.has_value()) << c.text;
    if (got.ok() && c.want) {
      EXPECT_EQ(*got, *c.want) << c.text;
    }
  }
  EXPECT_EQ(ParseInteger("0xzz", true).error().message, "invalid integer \"0xzz\"");
  EXPECT_EQ(ParseInteger("99999999999999999999", false).error().message,
            "integer \"99999999999999999999\" out of range");
}

TEST(LinuxTracker, ReadsTheWindowListOfWmctrl) {
  Result<std::vector<Window>> got = ParseWindowList(
      "0x01600003  0 host Terminal\n"
      "0x01a00004 -1 host a  b\t c\n"  // runs of white space become one blank
      "0x01c00005  1 host\n"           // no title: skipped
      "0x01e00006  0 host Desktop\n"   // a system window: dropped
      "\n"
      "  017   02   N/A   desktop  \r\n"      // octal, and the last line without a line feed
      "0x2 0 h \xC3\xA9t\xC3\xA9\xC2\xA0x");  // a no-break space separates too
  ASSERT_TRUE(got.ok()) << got.error().message;
  std::vector<Window> want = {{0x01600003, 0, "Terminal"},
                              {0x01a00004, -1, "a b c"},
                              {15, 2, "desktop"},
                              {2, 0, "\xC3\xA9t\xC3\xA9 x"}};
  EXPECT_EQ(*got, want);
  EXPECT_EQ(ParseWindowList("")->size(), 0u);
  EXPECT_EQ(ParseWindowList("0xq 0 h t\n").error().message, "invalid integer \"0xq\"");
  EXPECT_EQ(ParseWindowList("0x1 zero h t\n").error().message, "invalid integer \"zero\"");
}

TEST(LinuxTracker, TheLastMarkedDesktopIsCurrent) {
  struct Case {
    std::string_view output;
    int64_t want;
  } cases[] = {
      {"0  * DG: 1024x768  VP: 0,0  WA: 0,0 1024x768  desktop 1\n"
       "1  - DG: 1024x768  VP: 0,0  WA: 0,0 1024x768  desktop 2\n",
       0},
      {"0  - DG\n1  * DG\n2  - DG\n", 1},
      {"0 *\n0x3 *\n", 3},
      {"0 -\n1 -\n", 0},
      {"7\n", 0},  // a line with one field says nothing
      {"", 0},
      {"1 **\n", 0},
  };
  for (const Case& c : cases) {
    Result<int64_t> got = ParseCurrentDesktop(c.output);
    ASSERT_TRUE(got.ok()) << c.output;
    EXPECT_EQ(*got, c.want) << c.output;
  }
  EXPECT_FALSE(ParseCurrentDesktop("x *\n").ok());
}

TEST(LinuxTracker, ReadsScreenAndWindowGeometry) {
  Result<ScreenSize> screen =
      ParseScreenSize("  dimensions:    1920x1080 pixels (508x285 millimeters)\n");
  ASSERT_TRUE(screen.ok());
  EXPECT_EQ(screen->width, 1920);
  EXPECT_EQ(screen->height, 1080);
  EXPECT_EQ(ParseScreenSize("dimensions:\t\n7x9\fpixels")->height, 9);
  EXPECT_EQ(
      ParseScreenSize("dimensions: 1920 x 1080 pixels\n").error().message,
      R"(could not parse viewport dimensions from output line "dimensions: 1920 x 1080 pixels\n")");
  EXPECT_EQ(ParseScreenSize("dimensions: 99999999999999999999x1 pixels").error().message,
            "integer \"99999999999999999999\" out of range");

  Result<Geometry> g = ParseGeometry(
      "  Absolute upper-left X:  -12\n  Absolute upper-left Y:  30\n"
      "  Relative upper-left X:  1\n  Width: 484\n  Height: 316\n  Border width: 0\n");
  ASSERT_TRUE(g.ok()) << g.error().message;
  EXPECT_EQ(g->x, -12);
  EXPECT_EQ(g->y, 30);
  EXPECT_EQ(g->width, 484);
  EXPECT_EQ(g->height, 316);
  // The first missing value is named, with the whole output.
  EXPECT_EQ(ParseGeometry("Absolute upper-left X: 1\nWidth: 2\n").error().message,
            "could not parse window Y from output Absolute upper-left X: 1\nWidth: 2\n");
  EXPECT_EQ(ParseGeometry("Absolute upper-left X: 1\nAbsolute upper-left Y: 2\nWidth: -3\n")
                .error()
                .message,
            "could not parse window W from output Absolute upper-left X: 1\nAbsolute "
            "upper-left Y: 2\nWidth: -3\n");
}

TEST(LinuxTracker, AWindowIsOnScreenWhenOneCornerIs) {
  const ScreenSize screen{1024, 768};
  struct Case {
    Geometry g;
    bool want;
  } cases[] = {
      {{0, 0, 1024, 768}, true},        // exactly the screen: through its top-left corner
      {{-100, 10, 200, 50}, true},      // top-right corner on the screen
      {{10, -100, 50, 200}, true},      // bottom-left corner
      {{-10, -10, 20, 20}, true},       // bottom-right corner only
      {{-10, -10, 2000, 2000}, false},  // covers the middle, but no corner on it
      {{1024, 0, 10, 10}, false},       // x equal to the width is off the screen
      {{0, 768, 10, 10}, false},
      {{1023, 767, 0, 0}, true},
      {{-10, 0, 10, 10}, true},  // the right edge at x 0 is on the screen
      {{5000, 5000, 1, 1}, false},
      {{std::numeric_limits<int64_t>::max(), 0, 1, 1}, false},  // no overflow
  };
  for (const Case& c : cases)
    EXPECT_EQ(HasCornerOnScreen(c.g, screen), c.want)
        << c.g.x << "," << c.g.y << " " << c.g.width << "x" << c.g.height;
}

TEST(LinuxTracker, DepsTellHowToInstallTheTools) {
  std::string deps = LinuxTracker().Deps();
  EXPECT_EQ(deps.size(), 294u);
  EXPECT_TRUE(deps.starts_with("\nInstall the following"));
  EXPECT_TRUE(deps.ends_with("already installed.\n"));
}

}  // namespace
}  // namespace pelto
