// Grid layout: cells of known widths placed in columns, filled down or across, and the search
// for the fewest lines that fit a console width.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::output {

/// How cells run through a grid: down each column in turn, or along each line in turn.
enum class GridDirection { Down, Across };

/// A grid's shape: its number of lines and the width of each of its columns.
struct GridLayout {
  std::size_t lines = 0;
  std::vector<std::size_t> column_widths;
  bool operator==(const GridLayout&) const = default;
};

/// The widths of `columns` columns when the cells are placed in `lines` lines: cell i goes to
/// column i / lines (down) or i % columns (across); a column's width is that of its widest
/// cell, 0 for a column without cells.
std::vector<std::size_t> grid_column_widths(std::span<const std::size_t> widths, std::size_t lines,
                                            std::size_t columns, GridDirection direction);

/// The layout with the fewest lines whose columns fit in `console_width`: one cell fits when
/// it is at most that wide; two or more are tried in 1 to n - 1 lines (never in one column),
/// and fit when the column widths add up to strictly less than the console width less the
/// fillings between the columns. Nothing when no such layout exists (nor for no cells).
/// Lines that cannot fit are not tried, so very long lists are fitted quickly.
std::optional<GridLayout> fit_grid(std::span<const std::size_t> widths, std::size_t console_width,
                                   std::size_t filling, GridDirection direction);

/// Appends the grid to `out`: every cell but those of the last column is followed by spaces up
/// to its column's width plus `filling` (also at the end of a line that stops early); every
/// line ends with "\n". `texts` and `widths` hold one entry per cell.
void render_grid(std::span<const std::string_view> texts, std::span<const std::size_t> widths,
                 const GridLayout& layout, std::size_t filling, GridDirection direction,
                 std::string& out);

}  // namespace kiv::output
