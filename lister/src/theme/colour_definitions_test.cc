// The colour-definition language: codes, extended colours, entries and keys.
#include "theme/colour_definitions.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace kiv::theme {
namespace {

using text::ColourKind;
using text::TermColour;

// Each row compares the whole style, so a code that sets an extra flag or colour fails just like
// one that sets too little. Members not named in a row keep their defaults: no colour, no flag.
TEST(ColourCodes, ParsesSgrNumbers) {
  struct Case {
    std::string value;
    TextStyle style;
  };
  const Case cases[] = {
      {"01;34", {.foreground = ColourKind::Blue, .bold = true}},
      {"1;2;3;4;5;7;8;9",
       {.bold = true,
        .dimmed = true,
        .italic = true,
        .underline = true,
        .blink = true,
        .reverse = true,
        .hidden = true,
        .strikethrough = true}},
      {"30", {.foreground = ColourKind::Black}},
      {"37", {.foreground = ColourKind::White}},
      {"031", {.foreground = ColourKind::Red}},
      {"90", {.foreground = ColourKind::BrightBlack}},
      {"97", {.foreground = ColourKind::BrightWhite}},
      {"40", {.background = ColourKind::Black}},
      {"47", {.background = ColourKind::White}},
      {"100", {.background = ColourKind::BrightBlack}},
      {"107", {.background = ColourKind::BrightWhite}},
      {"31;32", {.foreground = ColourKind::Green}},
      {"34;43", {.foreground = ColourKind::Blue, .background = ColourKind::Yellow}},
      // Zero alone, unknown numbers and text do nothing.
      {"0", {}},
      {"00", {}},
      {"6", {}},
      {"39", {}},
      {"49", {}},
      {"38", {}},
      {"108", {}},
      {"98", {}},
      {"text", {}},
      {"", {}},
      {";;", {}},
      {"-1", {}},
      // Extended colours.
      {"01;38;5;208", {.foreground = TermColour::indexed(208), .bold = true}},
      {"38;5;0208", {.foreground = TermColour::indexed(208)}},
      {"38;5;+7", {.foreground = TermColour::indexed(7)}},
      {"38;5;255", {.foreground = TermColour::indexed(255)}},
      {"38;5;300", {}},
      {"38;5;256;1", {.bold = true}},
      {"38;5;", {}},
      {"38;5", {}},
      {"38;5;x1", {}},
      {"38;5;+", {}},
      {"31;38;5;300", {.foreground = ColourKind::Red}},
      {"48;5;16", {.background = TermColour::indexed(16)}},
      {"48;2;10;20;30", {.background = TermColour::rgb(10, 20, 30)}},
      {"38;2;1;2;3", {.foreground = TermColour::rgb(1, 2, 3)}},
      {"38;2;1;2", {}},
      {"38;2;1;2;256;4", {.underline = true}},  // the three numbers are taken even so
      {"38;15;1", {.bold = true}},
      {"38;7", {.reverse = true}},
      {"38;05;208", {.blink = true}},
      {"38;;1", {.bold = true}},
      {"38;1", {.bold = true}},
  };
  // The value is printed on failure because the rows share this one assertion and could not be
  // told apart otherwise.
  for (const auto& c : cases)
    EXPECT_EQ(c.style, parse_colour_codes(c.value)) << c.value;
}

// The input mixes three good entries with each way of being skipped: two "=" signs ("a=b=c"), an
// empty key ("=31"), an empty value ("di="), no "=" at all ("reset", "x") and the empty entry
// between two colons.
TEST(ColourDefinitions, UsesOnlyWellFormedEntries) {
  std::vector<std::pair<std::string, std::string>> used;
  for_each_definition(
      "di=01;34:a=b=c:=31:di=:reset:*.tar=01;31::ex=0:x",
      [&](std::string_view key, std::string_view value) { used.emplace_back(key, value); });
  // The order matters in this comparison. The value "0" is passed on as it stands, since the codes
  // are not interpreted at this stage.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"di", "01;34"}, {"*.tar", "01;31"}, {"ex", "0"}};
  EXPECT_EQ(expected, used);
  used.clear();
  // An empty text still splits into one empty entry, which has no "=" and so must not reach the
  // callback.
  for_each_definition(
      "", [&](std::string_view key, std::string_view value) { used.emplace_back(key, value); });
  EXPECT_TRUE(used.empty());
}

TEST(ColourDefinitions, LsKeysAndZolKeys) {
  const TextStyle yellow{.foreground = ColourKind::Yellow};
  auto styles = default_styles(false);
  // A copy taken before any change, so that slots which must stay untouched can be compared later.
  const auto defaults = styles;

  // LS_COLORS knows nine keys; "ur" and "sn" are not among them.
  EXPECT_TRUE(apply_ls_key(styles, "di", "33"));
  EXPECT_TRUE(apply_ls_key(styles, "or", "33"));
  EXPECT_FALSE(apply_ls_key(styles, "ur", "33"));
  EXPECT_FALSE(apply_ls_key(styles, "sn", "33"));
  // "d" and "dir" show that a key must match whole, neither as a prefix of "di" nor as an
  // extension of it.
  EXPECT_FALSE(apply_ls_key(styles, "d", "33"));
  EXPECT_FALSE(apply_ls_key(styles, "dir", "33"));
  EXPECT_EQ(yellow, styles.di);
  // The member has a trailing underscore because `or` is a reserved word in C++, while the key in
  // the text stays "or".
  EXPECT_EQ(yellow, styles.or_);
  // A refused key must leave its slot as it was, not just return false.
  EXPECT_EQ(defaults.ur, styles.ur);

  // A slot is replaced whole: "0" makes directories plain, without their bold.
  EXPECT_TRUE(apply_ls_key(styles, "di", "0"));
  EXPECT_EQ(TextStyle{}, styles.di);

  EXPECT_TRUE(apply_zol_key(styles, "ur", "33"));
  // Keys are case-sensitive: "bO" names a slot, and "bo" below does not.
  EXPECT_TRUE(apply_zol_key(styles, "bO", "33"));
  EXPECT_TRUE(apply_zol_key(styles, "mp", "33"));
  EXPECT_TRUE(apply_zol_key(styles, "bl", "33"));
  EXPECT_FALSE(apply_zol_key(styles, "bo", "33"));
  EXPECT_FALSE(apply_zol_key(styles, "fi", "33"));  // taken by the LS_COLORS keys first
  EXPECT_FALSE(apply_zol_key(styles, "rs", "33"));
  // Slots without a key of their own must not be reachable through an empty one.
  EXPECT_FALSE(apply_zol_key(styles, "", "33"));
  EXPECT_EQ(yellow, styles.ur);
  EXPECT_EQ(yellow, styles.bO);

  EXPECT_TRUE(apply_zol_key(styles, "sn", "33"));
  for (auto* slot : {&styles.nb, &styles.nk, &styles.nm, &styles.ng, &styles.nh})
    EXPECT_EQ(yellow, *slot);
  // "sn" sets the five number slots and must not spill over into the unit slots.
  EXPECT_EQ(defaults.ub, styles.ub);
  // Bold differs from the yellow given to the number slots, so a unit slot that was set by the
  // wrong key would show.
  EXPECT_TRUE(apply_zol_key(styles, "sb", "1"));
  for (auto* slot : {&styles.ub, &styles.uk, &styles.um, &styles.ug, &styles.uh})
    EXPECT_EQ(TextStyle{.bold = true}, *slot);
}

TEST(ColourDefinitions, ResetTurnsFileTypesOff) {
  EXPECT_TRUE(turns_file_types_off("reset"));
  EXPECT_TRUE(turns_file_types_off("reset:*.rs=32"));
  // The colon is enough, even with nothing after it.
  EXPECT_TRUE(turns_file_types_off("reset:"));
  EXPECT_FALSE(turns_file_types_off("resets=1"));
  EXPECT_FALSE(turns_file_types_off("rese"));
  EXPECT_FALSE(turns_file_types_off(""));
  // Only the start of the value counts: "reset" as a later entry has no effect on the file types.
  EXPECT_FALSE(turns_file_types_off("di=1:reset"));
  EXPECT_FALSE(turns_file_types_off("RESET"));
}

}  // namespace
}  // namespace kiv::theme
