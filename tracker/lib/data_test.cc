#include "lib/data.h"

#include <gtest/gtest.h>

namespace pelto {
namespace {

TEST(Window, ClassifiesTitlesByTheFirstRuleThatApplies) {
  struct Case {
    std::string name;
    Winfo want;
  } cases[] = {
      // Browser: the last field, trimmed, is the browser; the one before it the sub-app.
      {"Inbox - Mail - Google Chrome", {"Google Chrome", "Mail", "Inbox"}},
      {"Mail - Google Chrome", {"Google Chrome", "Mail", ""}},
      {" a  - b - Google Chrome", {"Google Chrome", "b", " a "}},
      {"x - y - z - Google Chrome", {"Google Chrome", "z", "x - y"}},
      {"page - site -  Google Chrome ", {"Google Chrome", "site", "page"}},
      // Separators are found left to right, so " - - " holds only one.
      {"x - - Google Chrome", {"Google Chrome", "", "x -"}},
      {"Google Chrome", {"", "", "Google Chrome"}},
      // Left-to-right mark before "- ": wins over a plain separator.
      {"a - doc \xE2\x80\x8E- Editor ", {"Editor", "", "a - doc"}},
      {"x\xE2\x80\x8E- y\xE2\x80\x8E- z", {"z", "", "x\xE2\x80\x8E- y"}},
      // No separator: the whole name, blanks kept.
      {"  terminal  ", {"", "", "  terminal  "}},
      {"", {"", "", ""}},
      // Chat: exactly "Slack" before the first separator.
      {"Slack - general - Team", {"Slack", "", "general - Team"}},
      {"Slack  - general - Team", {"Team", "", "Slack  - general"}},
      // Otherwise the last separator.
      {"notes.txt - Editor", {"Editor", "", "notes.txt"}},
      {" a - b - c ", {"c", "", "a - b"}},
      {"draft - ", {"", "", "draft"}},
      {"a - - b", {"b", "", "a -"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Window{.Name = c.name}.Info(), c.want) << c.name;
}

TEST(Window, PrintsItsClassificationBetweenBars) {
  EXPECT_EQ((Winfo{"App", "Sub", "Title"}.Print()), "[App|Sub|Title]");
  EXPECT_EQ(Window{.Name = "plain"}.Info().Print(), "[||plain]");
}

TEST(Window, SystemNamesMatchExactly) {
  for (const char* name :
       {"XdndCollectionWindowImp", "unity-launcher", "unity-panel", "unity-dash", "Hud", "Desktop"})
    EXPECT_TRUE(Window{.Name = name}.IsSystem()) << name;
  for (const char* name : {"desktop", "Desktop ", "hud", "My Desktop", ""})
    EXPECT_FALSE(Window{.Name = name}.IsSystem()) << name;
}

TEST(Window, StickyWindowsAreOnEveryDesktop) {
  EXPECT_TRUE(Window{.Desktop = 3}.IsOnDesktop(3));
  EXPECT_TRUE(Window{.Desktop = -1}.IsOnDesktop(3));
  EXPECT_TRUE(Window{.Desktop = -1}.IsSticky());
  EXPECT_FALSE(Window{.Desktop = 0}.IsOnDesktop(3));
  EXPECT_FALSE(Window{.Desktop = 0}.IsSticky());
}

}  // namespace
}  // namespace pelto
