#include "lib/list.h"

#include <gtest/gtest.h>

#include "lib/json.h"

namespace pelto {
namespace {

Snapshot At(std::string_view time) {
  Snapshot s;
  s.Time = *ParseRfc3339(time);
  return s;
}

TEST(List, GroupsWindowsIntoActiveVisibleAndOther) {
  Snapshot s = At("2024-03-05T07:08:09Z");
  s.Windows = {{1, 0, "notes.txt - Editor"},
               {2, 0, "Inbox - Mail - Google Chrome"},
               {3, 1, "Slack - general"},
               {4, 0, "term"},
               {2, 0, "second with the active ID"}};
  s.Active = 2;
  s.Visible = {2, 4, 1, 99};
  EXPECT_EQ(Print(s),
            "Tue Mar 5 07:08:09 +0000 UTC 2024\n"
            "\tActive: [||second with the active ID]\n"
            "\tVisible: [Editor||notes.txt], [||term], \n"
            "\tOther: [Slack||general], \n");
}

TEST(List, LeavesOutGroupsWithoutWindows) {
  Snapshot none = At("2024-03-05T07:08:09.5-01:30");
  EXPECT_EQ(Print(none), "Tue Mar 5 07:08:09 -0130 -0130 2024\n");

  Snapshot no_active = At("2024-03-05T07:08:09Z");
  no_active.Windows = {{1, 0, "a"}, {2, 0, "b"}};
  no_active.Active = 7;
  no_active.Visible = {1, 2};
  EXPECT_EQ(Print(no_active), "Tue Mar 5 07:08:09 +0000 UTC 2024\n\tVisible: [||a], [||b], \n");

  Snapshot only_other = At("2024-03-05T07:08:09Z");
  only_other.Windows = {{1, 0, "a"}};
  EXPECT_EQ(Print(only_other), "Tue Mar 5 07:08:09 +0000 UTC 2024\n\tOther: [||a], \n");
}

TEST(List, TitlesCannotActOnTheTerminal) {
  Snapshot s = At("2024-03-05T07:08:09Z");
  s.Windows = {{1, 0, "\x1b]0;owned\a - Term\x1b[2J"}, {2, 0, "line\nbreak\tand tab"}};
  s.Active = 1;
  EXPECT_EQ(Print(s),
            "Tue Mar 5 07:08:09 +0000 UTC 2024\n"
            "\tActive: [Term\\x1b[2J||\\x1b]0;owned\\a]\n"
            "\tOther: [||line\\nbreak\\tand tab], \n");
}

TEST(List, AStreamIsItsSnapshotsInOrder) {
  Stream stream;
  stream.Snapshots = {At("2024-01-01T00:00:00Z"), At("2024-01-02T00:00:00Z")};
  EXPECT_EQ(Print(stream),
            "Mon Jan 1 00:00:00 +0000 UTC 2024\nTue Jan 2 00:00:00 +0000 UTC 2024\n");
  EXPECT_EQ(Print(Stream{}), "");
}

// The listing keeps the text of titles it has seen: titles that look alike to it (the same
// length, the same first and last eight bytes) and titles that come back must each still be
// listed as themselves.
TEST(List, TitlesThatComeBackOrLookAlikeAreListedAsThemselves) {
  const std::string titles[] = {"Calendar - middle A - Editor12",
                                "Calendar - middle B - Editor12",
                                "Calendar - left - B - Editor12",
                                "x",
                                "",
                                "\x1b - x"};
  const std::string shown[] = {"[Editor12||Calendar - middle A]",
                               "[Editor12||Calendar - middle B]",
                               "[Editor12||Calendar - left - B]",
                               "[||x]",
                               "[||]",
                               "[x||\\x1b]"};
  Stream stream;
  std::string want;
  for (int round = 0; round < 3; ++round) {
    for (size_t i = 0; i < std::size(titles); ++i) {
      Snapshot s = At("2024-01-01T00:00:00Z");
      s.Windows = {{1, 0, titles[i]}, {2, 0, titles[(i + 1) % std::size(titles)]}};
      s.Active = 1;
      stream.Snapshots.push_back(s);
      want += "Mon Jan 1 00:00:00 +0000 UTC 2024\n\tActive: " + shown[i] +
              "\n\tOther: " + shown[(i + 1) % std::size(titles)] + ", \n";
    }
  }
  EXPECT_EQ(Print(stream), want);
}

}  // namespace
}  // namespace pelto
