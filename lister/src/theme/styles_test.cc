// Slot order, defaults by colour scale, size styles and overlays.
#include "theme/styles.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kiv::theme {
namespace {

using text::ColourKind;

// Checks the slot table, the default styles, the choice of size style and the overlay rule by
// comparing whole style values. Each test builds its own styles and shares nothing with the
// others, so they can run in any order. The size cases run through both default sets, which shows
// that the prefix matters with the gradient and not without it.
TEST(ThemeStyles, SlotsInTheirFixedOrder) {
  const std::vector<std::string_view> keys = {
      "fi", "di", "ln", "pi", "bd", "cd", "so", "",   "ex", "mp", "ur", "uw", "ux",
      "ue", "gr", "gw", "gx", "tr", "tw", "tx", "su", "sf", "xa", "df", "ds", "nb",
      "nk", "nm", "ng", "nh", "ub", "uk", "um", "ug", "uh", "uu", "un", "gu", "gn",
      "lc", "lm", "ga", "gm", "gd", "gv", "gt", "gi", "",   "",   "",   "",   "",
      "",   "",   "xx", "da", "in", "bl", "hd", "",   "lp", "cc", "or", "bO"};
  auto slots = theme_slots();
  // Stops the test on a length mismatch, since the loop below indexes the key list by slot
  // position.
  ASSERT_EQ(keys.size(), slots.size());
  ThemeStyles styles;
  const TextStyle* previous = nullptr;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    EXPECT_EQ(keys[i], slots[i].key) << i;
    // The table follows the declaration order, so every member appears once.
    const TextStyle* address = &(styles.*(slots[i].member));
    EXPECT_LT(previous, address) << i;
    previous = address;
  }
  // A slot without a key cannot be recognised by its empty string, so two of them are also pinned
  // by position.
  EXPECT_EQ(&styles.special, &(styles.*(slots[7].member)));
  EXPECT_EQ(&styles.octal, &(styles.*(slots[59].member)));
}

// The fixed set is sampled by one slot of each distinct form: plain, bold, underlined, with a
// background, dimmed.
TEST(ThemeStyles, DefaultsAndGradient) {
  const TextStyle bold_green{.foreground = ColourKind::Green, .bold = true};
  const TextStyle green{.foreground = ColourKind::Green};
  auto fixed = default_styles(false);
  EXPECT_EQ(TextStyle{}, fixed.fi);
  EXPECT_EQ((TextStyle{.foreground = ColourKind::Blue, .bold = true}), fixed.di);
  EXPECT_EQ((TextStyle{.foreground = ColourKind::Blue, .bold = true, .underline = true}), fixed.mp);
  EXPECT_EQ((TextStyle{.foreground = ColourKind::Red, .background = ColourKind::Yellow}), fixed.lm);
  EXPECT_EQ((TextStyle{.foreground = ColourKind::BrightBlack, .bold = true}), fixed.xx);
  EXPECT_EQ(TextStyle{.underline = true}, fixed.bO);
  EXPECT_EQ(TextStyle{.dimmed = true}, fixed.gi);

  auto gradient = default_styles(true);
  struct Case {
    std::optional<unsigned> prefix;
    TextStyle gradient_number;
    TextStyle gradient_unit;
  };
  const TextStyle yellow{.foreground = ColourKind::Yellow};
  const TextStyle red{.foreground = ColourKind::Red};
  const TextStyle purple{.foreground = ColourKind::Purple};
  // Covers both edges of each range: 16 and an absent prefix mean none, 0 and 8 are the first
  // decimal and binary prefixes, and 3, 7 and 15 all end up in the largest class.
  const Case cases[] = {
      {std::nullopt, green, green},
      {16, green, green},
      {0, bold_green, bold_green},  // k
      {8, bold_green, bold_green},  // Ki
      {1, yellow, yellow},          // M
      {9, yellow, yellow},          // Mi
      {2, red, red},                // G
      {10, red, red},               // Gi
      {3, purple, purple},          // T
      {7, purple, purple},          // Y
      {15, purple, purple},         // Yi
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.gradient_number, size_number_style(gradient, c.prefix));
    EXPECT_EQ(c.gradient_unit, size_unit_style(gradient, c.prefix));
    // Without the gradient each prefix must give the same pair: a bold number and a unit that is
    // not bold.
    EXPECT_EQ(bold_green, size_number_style(fixed, c.prefix));
    EXPECT_EQ(green, size_unit_style(fixed, c.prefix));
  }
}

TEST(ThemeStyles, OverlayAddsColoursAndFlags) {
  const TextStyle red{.foreground = ColourKind::Red, .bold = true};
  EXPECT_EQ((TextStyle{.foreground = ColourKind::Red, .bold = true, .underline = true}),
            overlay_style(red, {.underline = true}));
  // The overlay's blue replaces the red, while bold survives from the base although the overlay
  // does not set it.
  EXPECT_EQ(
      (TextStyle{.foreground = ColourKind::Blue,
                 .background = ColourKind::Black,
                 .bold = true,
                 .italic = true}),
      overlay_style(
          red, {.foreground = ColourKind::Blue, .background = ColourKind::Black, .italic = true}));
  EXPECT_EQ(red, overlay_style(red, {}));
}

}  // namespace
}  // namespace kiv::theme
