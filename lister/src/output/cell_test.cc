// Display widths, cells and their widths.
#include "output/cell.h"

#include <string>

#include <gtest/gtest.h>

#include "text/sgr.h"
#include "text/testing.h"
#include "text/utf8.h"
#include "text/width.h"

namespace kiv::output {
namespace {

TEST(DisplayWidth, CountsTerminalColumns) {
  struct Case {
    std::string text;
    std::size_t width;
  };
  const Case cases[] = {
      {"", 0},
      {"plain.txt", 9},
      {"a\tb", 2},                      // tab takes no column
      {"\x1b[31m", 4},                  // ESC is 0, "[31m" is 4
      {"\x7f\xc2\x85\xc2\x9f", 0},      // DEL and C1 controls
      {"\xe4\xb8\xad\xe6\x96\x87", 4},  // two CJK ideographs
      {"\xef\xbc\xa1", 2},              // fullwidth A
      {"e\xcc\x81", 1},                 // e and a combining acute accent
      {"\xe2\x80\x8b", 0},              // zero-width space
      {"\xc2\xa0", 1},                  // no-break space
      {"\xc3\xa9t\xc3\xa9", 3},         // precomposed accents
      {"\xf0\x9f\x98\x80", 2},          // emoji
      {"\xee\x97\xbf", 1},              // directory icon U+E5FF
      {"\xf3\xb0\x8c\x86", 1},          // supplementary private-use icon U+F0306
      {"\xce\xb1", 1},                  // Greek alpha, East Asian ambiguous
      // Invalid UTF-8: one U+FFFD (width 1) per maximal invalid subpart.
      {"\xff", 1},
      {"a\x80z", 3},
      {"\xe4\xb8", 1},          // a cut three-byte sequence is one subpart
      {"\xf0\x9f\x98", 1},      // a cut four-byte sequence is one subpart
      {"\xe0\x80\x80", 3},      // overlong: E0 then two stray continuations
      {"\xed\xa0\x80", 3},      // a surrogate is three subparts
      {"\xf4\x90\x80\x80", 4},  // beyond U+10FFFF
      {"\xc3\xa9\xc3", 2},      // valid é then a cut sequence
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.width, text::display_width(c.text)) << c.text;
}

TEST(DisplayWidth, LossyTextReplacesTheSameSubparts) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"abc", "abc"},
      {"a\xffz", "a\xef\xbf\xbdz"},
      {"\xe4\xb8", "\xef\xbf\xbd"},
      {"\xe4\xb8z", "\xef\xbf\xbdz"},
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.text, utf8::to_lossy(c.bytes));
    EXPECT_EQ(c.bytes == c.text, utf8::is_valid(c.bytes));
  }
}

TEST(StyledCell, KeepsTheWidthOfItsPieces) {
  const text::TextStyle red{.foreground = text::ColourKind::Red};
  auto cell = cell_from_string(red, "\xe4\xb8\xad.txt");
  EXPECT_EQ(6u, cell.width());
  pad_spaces(cell, 3);
  EXPECT_EQ(9u, cell.width());
  EXPECT_EQ("\x1b[31m\xe4\xb8\xad.txt\x1b[0m   ", text::styled_texts_to_string(cell.pieces()));

  auto blank = blank_cell(red);
  EXPECT_EQ(1u, blank.width());
  EXPECT_EQ("\x1b[31m-\x1b[0m", text::styled_texts_to_string(blank.pieces()));

  std::string text = "borrowed";
  auto borrowed = cell_from_str({}, text);
  EXPECT_EQ(8u, borrowed.width());
  EXPECT_EQ(text.data(), borrowed.pieces()[0].text().data());

  append_cell(cell, std::move(borrowed));
  EXPECT_EQ(17u, cell.width());
  EXPECT_EQ(styled_width(cell.pieces()), cell.width());
}

TEST(StyledCell, ZeroPaddingChangesNothingVisible) {
  auto cell = cell_from_str({.bold = true}, "x");
  auto before = text::styled_texts_to_string(cell.pieces());
  pad_spaces(cell, 0);
  EXPECT_EQ(1u, cell.width());
  EXPECT_EQ(before, text::styled_texts_to_string(cell.pieces()));
}

TEST(StyledCell, TreeGlyphCountsFourColumns) {
  auto cell = cell_from_pieces({});
  EXPECT_EQ(0u, cell.width());
  push_tree_piece(cell, text::StyledText::borrowed({}, "├──"));
  EXPECT_EQ(4u, cell.width());
  EXPECT_EQ(3u, styled_width(cell.pieces()));
  EXPECT_EQ(0u, styled_width({}));
}

TEST(StyledCell, FromPiecesMeasuresEveryPiece) {
  auto cell =
      cell_from_pieces({{{}, "a\tb"}, {{.foreground = text::ColourKind::Blue}, "\xe6\x96\x87"}});
  EXPECT_EQ(4u, cell.width());
}

// A hyperlink's start and end are control sequences: the cell is as wide as its name.
TEST(StyledCell, ControlSequencesTakeNoColumns) {
  auto cell = cell_from_pieces({text::StyledText::sequence("\x1b]8;;file://host/tmp/x\x1b\\"),
                                {{.bold = true}, "x"},
                                text::StyledText::sequence("\x1b]8;;\x1b\\")});
  EXPECT_EQ(1u, cell.width());
  EXPECT_EQ("\x1b]8;;file://host/tmp/x\x1b\\\x1b[1mx\x1b[0m\x1b]8;;\x1b\\",
            text::styled_texts_to_string(cell.pieces()));
  EXPECT_FALSE(cell.pieces()[0] == text::StyledText({}, "\x1b]8;;file://host/tmp/x\x1b\\"));
}

}  // namespace
}  // namespace kiv::output
