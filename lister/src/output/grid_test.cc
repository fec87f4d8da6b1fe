// The grid view's fit and the writing of a grid.
#include "output/grid.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kiv::output {
namespace {

using Widths = std::vector<std::size_t>;
constexpr auto kDown = GridDirection::Down;
constexpr auto kAcross = GridDirection::Across;

// The search as a user would state it: every line count from 1 up, no shortcuts. The real
// search skips line counts that cannot fit and must find the same layout.
std::optional<GridLayout> plain_fit(const Widths& widths, std::size_t w, std::size_t filling,
                                    GridDirection direction) {
  const std::size_t n = widths.size();
  if (n == 1 && widths[0] <= w)
    return GridLayout{1, {widths[0]}};
  for (std::size_t lines = 1; lines < n; ++lines) {
    const std::size_t columns = (n + lines - 1) / lines;
    const std::size_t separators = (columns - 1) * filling;
    if (separators > w)
      continue;
    Widths column_widths(columns, 0);
    for (std::size_t i = 0; i < n; ++i) {
      std::size_t& cw = column_widths[direction == kDown ? i / lines : i % columns];
      cw = std::max(cw, widths[i]);
    }
    std::size_t sum = 0;
    for (std::size_t cw : column_widths)
      sum += cw;
    if (sum < w - separators)
      return GridLayout{lines, column_widths};
  }
  return std::nullopt;
}

TEST(FitGrid, FindsTheFewestLinesThatFitStrictly) {
  struct Case {
    const char* what;
    Widths widths;
    std::size_t w;
    GridDirection direction;
    std::optional<GridLayout> expected;
  };
  const Case cases[] = {
      {"no cells", {}, 80, kDown, std::nullopt},
      {"one cell as wide as the console", {80}, 80, kDown, GridLayout{1, {80}}},
      {"one cell wider than the console", {81}, 80, kDown, std::nullopt},
      {"two cells, one line", {3, 4}, 80, kDown, GridLayout{1, {3, 4}}},
      // 38 + 2 + 40 = 80: a line exactly as wide as the console does not fit.
      {"exactly the width", {38, 40, 5}, 80, kDown, GridLayout{2, {40, 5}}},
      {"one column less than the width", {38, 39}, 80, kDown, GridLayout{1, {38, 39}}},
      {"each wider than half", {41, 41, 41}, 80, kDown, std::nullopt},
      {"never in one column", {50, 50}, 80, kDown, std::nullopt},
      {"seven down in three lines", {5, 5, 5, 5, 5, 5, 5}, 23, kDown, GridLayout{3, {5, 5, 5}}},
      {"seven across in three columns",
       {5, 5, 5, 5, 5, 5, 5},
       20,
       kAcross,
       GridLayout{3, {5, 5, 5}}},
      {"across takes widths by column", {1, 9, 1, 9}, 14, kAcross, GridLayout{2, {1, 9}}},
      {"down takes widths by run", {1, 9, 1, 9}, 14, kDown, std::nullopt},
      {"down in two runs", {1, 9, 1, 9}, 21, kDown, GridLayout{2, {9, 9}}},
      {"separators alone too wide", {0, 0, 0}, 1, kDown, std::nullopt},
      {"empty names", {0, 0, 0}, 5, kDown, GridLayout{1, {0, 0, 0}}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, fit_grid(c.widths, c.w, 2, c.direction)) << c.what;
}

TEST(FitGrid, AgreesWithTheSearchOfEveryLineCount) {
  std::mt19937 random(7);
  for (int round = 0; round < 3000; ++round) {
    const std::size_t n = 1 + random() % (round < 2000 ? 40 : 400);
    Widths widths(n);
    // Mostly narrow names with a few wide ones, so that fits come early, late and never.
    for (std::size_t& width : widths)
      width = random() % 8 == 0 ? random() % 60 : random() % 12;
    const std::size_t w = random() % 120;
    const std::size_t filling = random() % 4;
    for (GridDirection direction : {kDown, kAcross})
      ASSERT_EQ(plain_fit(widths, w, filling, direction), fit_grid(widths, w, filling, direction))
          << "round " << round << " n " << n << " w " << w;
  }
}

TEST(FitGrid, ManyNamesThatFitLateOrNever) {
  // Wide and narrow names in turn: down, every column of three or more holds a wide one, so
  // only two columns can fit, after tens of thousands of line counts that do not (and with
  // an odd count the last column also holds a wide one).
  Widths widths(100001);
  for (std::size_t i = 0; i < widths.size(); ++i)
    widths[i] = i % 2 == 0 ? 60 : 1;
  EXPECT_EQ((GridLayout{50001, {60, 60}}), fit_grid(widths, 130, 2, kDown));
  EXPECT_EQ(std::nullopt, fit_grid(widths, 120, 2, kDown));
  // Across, an even number of columns keeps the wide names apart from the narrow ones.
  EXPECT_EQ((GridLayout{25001, {60, 1, 60, 1}}), fit_grid(widths, 130, 2, kAcross));
  EXPECT_EQ((GridLayout{50001, {60, 1}}), fit_grid(widths, 120, 2, kAcross));
}

TEST(RenderGrid, PadsEveryColumnButTheLast) {
  const std::vector<std::string_view> texts = {"a", "bb", "ccc", "d", "ee", "f", "g"};
  const Widths widths = {1, 2, 3, 1, 2, 1, 1};
  struct Case {
    const char* what;
    GridDirection direction;
    std::size_t lines;
    const char* expected;
  };
  const Case cases[] = {
      // Columns of 3, 3 and 1: the last two lines end after the second column, padded.
      {"down", kDown, 3, "a    d   g\nbb   ee  \nccc  f   \n"},
      {"across", kAcross, 3, "a  bb  ccc\nd  ee  f\ng  \n"},
  };
  for (const Case& c : cases) {
    const std::size_t columns = (texts.size() + c.lines - 1) / c.lines;
    const GridLayout layout{c.lines, grid_column_widths(widths, c.lines, columns, c.direction)};
    std::string out;
    render_grid(texts, widths, layout, 2, c.direction, out);
    EXPECT_EQ(c.expected, out) << c.what;
  }
}

TEST(RenderGrid, MeasuresByTheGivenWidthsNotTheBytes) {
  // Styled texts carry escape sequences; the padding comes from the widths alone.
  const std::vector<std::string_view> texts = {"\x1b[1mx\x1b[0m", "y", "z"};
  const Widths widths = {1, 1, 1};
  std::string out;
  render_grid(texts, widths, GridLayout{2, {1, 1}}, 4, kDown, out);
  EXPECT_EQ("\x1b[1mx\x1b[0m    z\ny    \n", out);
}

}  // namespace
}  // namespace kiv::output
