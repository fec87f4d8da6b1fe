/*
 * Checks the text helpers against tables of literal byte strings, each paired with the result it
 * must give. The cases gather at the edges: empty input, sequences that are cut short or overlong,
 * surrogates, and characters that look blank but are not white space. Expectations do not stop a
 * test at the first mismatch, and each table prints the failing input, so one run shows every bad
 * row.
 */
#include "lib/text.h"

#include <gtest/gtest.h>

namespace pelto::text {
namespace {

TEST(Text, TrimSpaceRemovesUnicodeWhiteSpaceAtBothEnds) {
  // Multi-byte characters are spelled out as bytes, so the cases do not depend on the encoding the
  // compiler assumes for the source.
  struct Case {
    std::string_view in, want;
  } cases[] = {
      {"", ""},
      {" \t\n\r\v\f", ""},
      {"  a b  ", "a b"},
      {"\xC2\xA0x\xE3\x80\x80", "x"},      // no-break space, ideographic space
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},  // zero-width space is not white space
      {"\xFF x \xFF", "\xFF x \xFF"},      // invalid bytes are kept
      {"x\xC2\x85", "x"},                  // next line (U+0085)
  };
  for (const Case& c : cases)
    EXPECT_EQ(TrimSpace(c.in), c.want) << c.in;
}

TEST(Text, FieldsSplitAtRunsOfWhiteSpace) {
  using V = std::vector<std::string_view>;
  // Empty and blank texts both give no fields at all, not one empty field.
  EXPECT_EQ(Fields(""), V{});
  EXPECT_EQ(Fields("   "), V{});
  EXPECT_EQ(Fields("0x1  0 host a  b\t"), (V{"0x1", "0", "host", "a", "b"}));
  // The literal is in two pieces because "b" is a hexadecimal digit and would otherwise be read as
  // part of the \xA0 escape.
  EXPECT_EQ(Fields("a\xC2\xA0"
                   "b"),
            (V{"a", "b"}));
  EXPECT_EQ(Fields("\xC3\xA9t\xC3\xA9 x"), (V{"\xC3\xA9t\xC3\xA9", "x"}));
  // A carriage return is white space, so "\r\n" line ends leave no field behind.
  using L = std::vector<V>;
  // LineFields differs from Fields here: even an empty text has one line, and the line feed at the
  // end of the next text opens a fourth, empty one.
  EXPECT_EQ(LineFields(""), L{V{}});
  EXPECT_EQ(LineFields("a b\r\n\n c\n"), (L{{"a", "b"}, {}, {"c"}, {}}));
}

TEST(Text, DecodeFrontRejectsWhatIsNotUtf8) {
  // Every rejected row expects size 1, however long the broken sequence is, because scanners
  // resume at the very next byte.
  struct Case {
    std::string_view in;
    bool valid;
    size_t size;
  } cases[] = {
      {"a", true, 1},
      {"\xC3\xA9", true, 2},
      {"\xE2\x82\xAC", true, 3},
      {"\xF0\x9F\x98\x80", true, 4},
      {"\xC0\xAF", false, 1},          // overlong
      {"\xE0\x80\xAF", false, 1},      // overlong
      {"\xED\xA0\x80", false, 1},      // surrogate
      {"\xF4\x90\x80\x80", false, 1},  // past U+10FFFF
      {"\xE2\x82", false, 1},          // cut short
      {"\x80", false, 1},
  };
  for (const Case& c : cases) {
    Decoded d = DecodeFront(c.in);
    EXPECT_EQ(d.valid, c.valid) << c.in;
    EXPECT_EQ(d.size, c.size) << c.in;
  }
}

TEST(Text, QuoteEscapesWhatDoesNotPrint) {
  // The row with a zero byte gives its length explicitly; a view made from the bare literal would
  // end before that byte.
  struct Case {
    std::string_view in, want;
  } cases[] = {
      {"", R"("")"},
      {"dimensions", R"("dimensions")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string_view("\x01\x7f\0", 3), R"("\x01\x7f\x00")"},
      {"\xFF", R"("\xff")"},
      {"\xC3\xA9", "\"\xC3\xA9\""},
      {"\xC2\xA0\xE2\x80\xA8", R"("\u00a0\u2028")"},
      {"\xF3\xB0\x80\x80", R"("\U000f0000")"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Quote(c.in), c.want) << c.in;
}

TEST(Text, EscapedLeavesNothingForATerminalToAct) {
  // The two results differ only in the row that holds a tab and a line feed; a carriage return is
  // escaped in both modes, since it moves the cursor back. The long row has its escape character
  // after several whole words of eight plain bytes, which exercises the fast path and then the
  // slow one.
  struct Case {
    std::string_view in, want, want_keeping_lines;
  } cases[] = {
      {"plain title \xC3\xA9 \xE2\x80\xA8", "plain title \xC3\xA9 \xE2\x80\xA8",
       "plain title \xC3\xA9 \xE2\x80\xA8"},
      {"\x1b]0;owned\a", R"(\x1b]0;owned\a)", R"(\x1b]0;owned\a)"},
      {"\x1b[2J\x1b[H", R"(\x1b[2J\x1b[H)", R"(\x1b[2J\x1b[H)"},
      {"a\tb\nc\rd\be\vf\fg", R"(a\tb\nc\rd\be\vf\fg)", "a\tb\nc\\rd\\be\\vf\\fg"},
      {std::string_view("\0\x7f\x01", 3), R"(\x00\x7f\x01)", R"(\x00\x7f\x01)"},
      {"\xC2\x9B"
       "2J \xC2\x85",
       R"(\u009b2J \u0085)", R"(\u009b2J \u0085)"},
      {"bad \xFF\xC3 end", R"(bad \xff\xc3 end)", R"(bad \xff\xc3 end)"},
      {"a long line of plain text, then \x1b[31m", R"(a long line of plain text, then \x1b[31m)",
       R"(a long line of plain text, then \x1b[31m)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Escaped(c.in), c.want) << c.in;
    EXPECT_EQ(Escaped(c.in, true), c.want_keeping_lines) << c.in;
  }
}

TEST(Text, UnquoteReadsOneDoubleQuotedLiteral) {
  // Among the rejected rows, a lone quote fails on length, \400 is 256 and exceeds a byte, and the
  // literal holding just a backslash has nothing left to escape once its quotes are removed.
  struct Case {
    std::string_view in;
    std::optional<std::string> want;
  } cases[] = {
      {R"("")", ""},
      {R"("a b")", "a b"},
      {R"("a\tb\n\"\\")", "a\tb\n\"\\"},
      {R"("\x41\101\u00e9\U0001F600")", "AA\xC3\xA9\xF0\x9F\x98\x80"},
      {R"("a)", std::nullopt},
      {R"(")", std::nullopt},
      {R"("a"b")", std::nullopt},
      {R"("\q")", std::nullopt},
      {R"("\'")", std::nullopt},
      {R"("\400")", std::nullopt},
      {R"("\x4")", std::nullopt},
      {R"("\ud800")", std::nullopt},
      {R"("\")", std::nullopt},
      {"\"a\nb\"", std::nullopt},
      {R"(a")", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Unquote(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace pelto::text
