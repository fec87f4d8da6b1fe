// Exact bytes of the SGR writer: prefixes, suffixes, minimal transitions, write errors.
#include "text/sgr.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/e2e.h"
#include "text/testing.h"

namespace kiv::text {
namespace {

// Styles shared by the cases below. Bold red and red on blue each add one thing to plain red, so
// moving between them and red tests a gain in one direction and a loss in the other.
constexpr TextStyle kPlain{};
constexpr TextStyle kRed{.foreground = ColourKind::Red};
constexpr TextStyle kGreen{.foreground = ColourKind::Green};
constexpr TextStyle kBlue{.foreground = ColourKind::Blue};
constexpr TextStyle kBoldRed{.foreground = ColourKind::Red, .bold = true};
constexpr TextStyle kRedOnBlue{.foreground = ColourKind::Red, .background = ColourKind::Blue};

// Returns the bytes written for `style`. A false error code means success, so the check inside
// also fails the calling test if the writer reports an error.
std::string prefix(const TextStyle& style) {
  std::string out;
  StringSink sink(out);
  EXPECT_FALSE(fmt_style_prefix(style, sink));
  return out;
}

TEST(SgrPrefix, CodesInFlagBackgroundForegroundOrder) {
  struct Case {
    TextStyle style;
    std::string expected;
  };
  // The rows take both ends of the basic and bright ranges, where the digit arithmetic would slip
  // first, and index 0, which must still print a digit. The last row sets all flags and two full
  // RGB colours, the longest sequence the writer builds, at 52 bytes.
  const Case cases[] = {
      {kPlain, ""},
      {kRed, "\x1b[31m"},
      {{.foreground = ColourKind::Black}, "\x1b[30m"},
      {{.foreground = ColourKind::White}, "\x1b[37m"},
      {{.foreground = ColourKind::BrightBlack}, "\x1b[90m"},
      {{.foreground = ColourKind::BrightWhite}, "\x1b[97m"},
      {{.background = ColourKind::Black}, "\x1b[40m"},
      {{.background = ColourKind::BrightBlack}, "\x1b[100m"},
      {{.background = ColourKind::BrightWhite}, "\x1b[107m"},
      {{.foreground = ColourKind::TerminalDefault}, "\x1b[39m"},
      {{.background = ColourKind::TerminalDefault}, "\x1b[49m"},
      {{.foreground = TermColour::indexed(245)}, "\x1b[38;5;245m"},
      {{.foreground = TermColour::indexed(0)}, "\x1b[38;5;0m"},
      {{.background = TermColour::indexed(16)}, "\x1b[48;5;16m"},
      {{.background = TermColour::rgb(1, 2, 3)}, "\x1b[48;2;1;2;3m"},
      {{.foreground = TermColour::rgb(255, 0, 100)}, "\x1b[38;2;255;0;100m"},
      {{.foreground = ColourKind::Red, .background = ColourKind::Blue, .bold = true},
       "\x1b[1;44;31m"},
      {{.dimmed = true}, "\x1b[2m"},
      {{.bold = true,
        .dimmed = true,
        .italic = true,
        .underline = true,
        .blink = true,
        .reverse = true,
        .hidden = true,
        .strikethrough = true},
       "\x1b[1;2;3;4;5;7;8;9m"},
      {{.foreground = TermColour::rgb(255, 255, 255),
        .background = TermColour::rgb(255, 255, 255),
        .bold = true,
        .dimmed = true,
        .italic = true,
        .underline = true,
        .blink = true,
        .reverse = true,
        .hidden = true,
        .strikethrough = true},
       "\x1b[1;2;3;4;5;7;8;9;48;2;255;255;255;38;2;255;255;255m"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(e2e::visible(c.expected), e2e::visible(prefix(c.style)));
}

// The terminal's default colour counts as a set colour and writes code 39 or 49, so it is not the
// same as having no colour. The other rows show that one flag or a background alone is enough to
// make a style not plain.
TEST(SgrPrefix, OnlyTheEmptyStyleIsPlain) {
  EXPECT_TRUE(style_is_plain(kPlain));
  EXPECT_FALSE(style_is_plain({.foreground = ColourKind::TerminalDefault}));
  EXPECT_FALSE(style_is_plain({.strikethrough = true}));
  EXPECT_FALSE(style_is_plain({.background = ColourKind::Black}));
}

TEST(SgrStyledText, PrefixTextReset) {
  struct Case {
    StyledText piece;
    std::string expected;
  };
  // An empty text in a styled piece still gets its prefix and reset, because only the style
  // decides whether they are written.
  const Case cases[] = {
      {{kRed, "x"}, "\x1b[31mx\x1b[0m"},
      {{kRed, ""}, "\x1b[31m\x1b[0m"},
      {{kPlain, "x"}, "x"},
      {{{.foreground = ColourKind::TerminalDefault}, "d"}, "\x1b[39md\x1b[0m"},
  };
  for (const auto& c : cases) {
    std::string out;
    StringSink sink(out);
    EXPECT_FALSE(fmt_styled_text(c.piece, sink));
    EXPECT_EQ(e2e::visible(c.expected), e2e::visible(out));
  }
}

TEST(SgrSequence, WritesOnlyTheChanges) {
  struct Case {
    std::vector<StyledText> pieces;
    std::string expected;
  };
  const TextStyle idx1{.foreground = TermColour::indexed(1)};
  const TextStyle idx2{.foreground = TermColour::indexed(2)};
  // These two differ only in the blue part, and the two indexed colours only in their index. If
  // equality looked at the kind alone, the second code would be left out and "b" would take the
  // colour of "a".
  const TextStyle rgb_a{.foreground = TermColour::rgb(1, 2, 3)};
  const TextStyle rgb_b{.foreground = TermColour::rgb(1, 2, 4)};
  const TextStyle underline_red{.foreground = ColourKind::Red, .underline = true};
  const TextStyle bold_green_on_blue{
      .foreground = ColourKind::Green, .background = ColourKind::Blue, .bold = true};
  // Pairs run in both directions where the result differs: red to bold red adds just "\x1b[1m",
  // while bold red to red resets and writes red again. The same holds for gaining and losing a
  // background.
  const Case cases[] = {
      {{}, ""},
      {{{kPlain, "a"}}, "a"},
      {{{kPlain, "a"}, {kPlain, "b"}}, "ab"},
      {{{kRed, "a"}, {kRed, "b"}}, "\x1b[31mab\x1b[0m"},
      {{{kRed, "a"}, {kBoldRed, "b"}}, "\x1b[31ma\x1b[1mb\x1b[0m"},
      {{{kBoldRed, "a"}, {kRed, "b"}}, "\x1b[1;31ma\x1b[0m\x1b[31mb\x1b[0m"},
      {{{kRed, "a"}, {kGreen, "b"}}, "\x1b[31ma\x1b[32mb\x1b[0m"},
      {{{kRed, "a"}, {kPlain, "b"}}, "\x1b[31ma\x1b[0mb"},
      {{{kPlain, "a"}, {kBlue, "b"}}, "a\x1b[34mb\x1b[0m"},
      {{{idx1, "a"}, {idx2, "b"}}, "\x1b[38;5;1ma\x1b[38;5;2mb\x1b[0m"},
      {{{rgb_a, "a"}, {rgb_b, "b"}}, "\x1b[38;2;1;2;3ma\x1b[38;2;1;2;4mb\x1b[0m"},
      {{{rgb_a, "a"}, {rgb_a, "b"}}, "\x1b[38;2;1;2;3mab\x1b[0m"},
      {{{kRed, "a"}, {kRedOnBlue, "b"}}, "\x1b[31ma\x1b[44mb\x1b[0m"},
      {{{kRedOnBlue, "a"}, {kRed, "b"}}, "\x1b[44;31ma\x1b[0m\x1b[31mb\x1b[0m"},
      // Gaining a flag and changing the colour at once: only the new parts.
      {{{kRed, "a"}, {{.foreground = ColourKind::Green, .bold = true}, "b"}},
       "\x1b[31ma\x1b[1;32mb\x1b[0m"},
      // Losing a flag while gaining another still resets.
      {{{kBoldRed, "a"}, {underline_red, "b"}}, "\x1b[1;31ma\x1b[0m\x1b[4;31mb\x1b[0m"},
      // Reset into plain, then plain text, then a colour again.
      {{{kRed, "a"}, {kPlain, " "}, {kPlain, "-"}, {kGreen, "c"}},
       "\x1b[31ma\x1b[0m -\x1b[32mc\x1b[0m"},
      {{{kPlain, "a"}, {bold_green_on_blue, "b"}, {bold_green_on_blue, "c"}, {kPlain, "d"}},
       "a\x1b[1;44;32mbc\x1b[0md"},
      // Empty pieces cost nothing when their style does not change.
      {{{kRed, "a"}, {kRed, ""}, {kRed, "b"}}, "\x1b[31mab\x1b[0m"},
  };
  for (const auto& c : cases) {
    std::string out;
    StringSink sink(out);
    EXPECT_FALSE(fmt_styled_texts(c.pieces, sink));
    EXPECT_EQ(e2e::visible(c.expected), e2e::visible(out));
    // The string helper must give the same bytes as writing through a sink, and the last test
    // relies on it for its full output.
    EXPECT_EQ(out, styled_texts_to_string(c.pieces));
  }
}

// Accepts a fixed number of writes, then fails every one.
class FailingSink final : public TextSink {
 public:
  explicit FailingSink(int allowed) : allowed_(allowed) {}
  std::error_code write(std::string_view text) override {
    // The count drops on each call, so with 2 allowed the first two writes pass and the third
    // fails. A refused write leaves `written` unchanged.
    if (allowed_-- <= 0)
      return std::make_error_code(std::errc::broken_pipe);
    written += text;
    return {};
  }
  // Public so that the test can compare what got through before the failure.
  std::string written;

 private:
  int allowed_;
};

// These pieces take six writes: the red prefix, "a", the green prefix, "b", the reset and "c".
// Going plain writes just the reset, and a plain last piece needs no suffix.
TEST(SgrSequence, StopsAtTheFirstWriteErrorKeepingWhatWasWritten) {
  const std::vector<StyledText> pieces = {{kRed, "a"}, {kGreen, "b"}, {kPlain, "c"}};
  // Limits 0 to 5 therefore make each of the six writes fail in turn. If the number of writes
  // changes, this bound must change with it, or the error expected below will not come.
  for (int allowed = 0; allowed < 6; ++allowed) {
    FailingSink sink(allowed);
    EXPECT_EQ(std::make_error_code(std::errc::broken_pipe), fmt_styled_texts(pieces, sink));
    std::string full = styled_texts_to_string(pieces);
    // What was written must be a beginning of the full output, showing that nothing is skipped or
    // reordered before the error. With 2 allowed it is "\x1b[31ma"; with 0 it is empty.
    EXPECT_TRUE(full.starts_with(sink.written)) << allowed;
  }
  // Far more than six writes are allowed here, so the same pieces go through without an error,
  // which shows that the failures above came from the limit.
  FailingSink enough(100);
  EXPECT_FALSE(fmt_styled_texts(pieces, enough));
}

}  // namespace
}  // namespace kiv::text
