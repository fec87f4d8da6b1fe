// Grid layout and the fit search of the grid view.
#include "output/grid.h"

#include <algorithm>
#include <bit>

namespace kiv::output {
namespace {

// The widest cell of any run of cells in constant time and linear memory: maxima within
// blocks of 64 from either end, and a sparse table over the blocks' maxima. The fit of a
// column-first grid asks for one run per column and line count, so without it a directory
// of many names whose fit fails (or fits only late) would cost time quadratic in its size.
class RangeMax {
 public:
  explicit RangeMax(std::span<const std::size_t> values) : values_(values) {
    const std::size_t n = values.size();
    from_start_.resize(n);
    to_end_.resize(n);
    std::vector<std::size_t> blocks((n + kBlock - 1) / kBlock);
    for (std::size_t i = 0; i < n; ++i)
      from_start_[i] = i % kBlock == 0 ? values[i] : std::max(from_start_[i - 1], values[i]);
    for (std::size_t i = n; i-- > 0;)
      to_end_[i] =
          (i + 1) % kBlock == 0 || i + 1 == n ? values[i] : std::max(to_end_[i + 1], values[i]);
    for (std::size_t b = 0; b < blocks.size(); ++b)
      blocks[b] = to_end_[b * kBlock];
    levels_.push_back(std::move(blocks));
    for (std::size_t span = 2; span <= levels_[0].size(); span *= 2) {
      const std::vector<std::size_t>& below = levels_.back();
      std::vector<std::size_t> level(levels_[0].size() - span + 1);
      for (std::size_t b = 0; b < level.size(); ++b)
        level[b] = std::max(below[b], below[b + span / 2]);
      levels_.push_back(std::move(level));
    }
  }

  /// The widest of the cells `begin` to `end` - 1 (begin < end).
  std::size_t max(std::size_t begin, std::size_t end) const {
    const std::size_t last = end - 1;
    const std::size_t first_block = begin / kBlock;
    const std::size_t last_block = last / kBlock;
    if (first_block == last_block)
      return *std::max_element(values_.begin() + static_cast<std::ptrdiff_t>(begin),
                               values_.begin() + static_cast<std::ptrdiff_t>(end));
    std::size_t widest = std::max(to_end_[begin], from_start_[last]);
    if (last_block - first_block > 1) {
      const std::size_t count = last_block - first_block - 1;
      const std::size_t level = static_cast<std::size_t>(std::bit_width(count)) - 1;
      const std::vector<std::size_t>& table = levels_[level];
      widest =
          std::max({widest, table[first_block + 1], table[last_block - (std::size_t{1} << level)]});
    }
    return widest;
  }

 private:
  static constexpr std::size_t kBlock = 64;
  std::span<const std::size_t> values_;
  std::vector<std::size_t> from_start_;
  std::vector<std::size_t> to_end_;
  std::vector<std::vector<std::size_t>> levels_;
};

std::size_t divide_up(std::size_t a, std::size_t b) {
  return a / b + (a % b != 0 ? 1 : 0);
}

// Adds `width` to `sum` unless that reaches `budget`; false then. Written as a comparison so
// that a huge console width cannot make the sum wrap.
bool add_within(std::size_t& sum, std::size_t width, std::size_t budget) {
  if (width >= budget - sum)
    return false;
  sum += width;
  return true;
}

}  // namespace

std::vector<std::size_t> grid_column_widths(std::span<const std::size_t> widths, std::size_t lines,
                                            std::size_t columns, GridDirection direction) {
  std::vector<std::size_t> result(columns, 0);
  for (std::size_t i = 0; i < widths.size(); ++i) {
    const std::size_t column = direction == GridDirection::Down ? i / lines : i % columns;
    if (column < columns)
      result[column] = std::max(result[column], widths[i]);
  }
  return result;
}

std::optional<GridLayout> fit_grid(std::span<const std::size_t> widths, std::size_t console_width,
                                   std::size_t filling, GridDirection direction) {
  const std::size_t n = widths.size();
  const std::size_t w = console_width;
  if (n == 0)
    return std::nullopt;
  if (n == 1) {
    if (widths[0] > w)
      return std::nullopt;
    return GridLayout{.lines = 1, .column_widths = {widths[0]}};
  }
  const auto [narrowest, widest] = std::minmax_element(widths.begin(), widths.end());
  // Every column of a tried layout holds at least one cell, and one of them the widest: with
  // c columns the line takes at least widest + (c - 1) × (narrowest + filling). That bounds
  // the columns, and so the fewest lines worth trying.
  if (*widest >= w)
    return std::nullopt;
  const std::size_t step = *narrowest + filling;
  const std::size_t max_columns = step == 0 ? n : std::min(n, 1 + (w - *widest - 1) / step);
  if (max_columns < 2)
    return std::nullopt;

  std::optional<RangeMax> runs;
  if (direction == GridDirection::Down)
    runs.emplace(widths);
  std::size_t last_columns = 0;
  for (std::size_t lines = divide_up(n, max_columns); lines < n; ++lines) {
    const std::size_t columns = divide_up(n, lines);
    // Across, the columns depend only on their count: a count already tried fails again.
    if (direction == GridDirection::Across && columns == last_columns)
      continue;
    last_columns = columns;
    const std::size_t separators = (columns - 1) * filling;
    if (separators > w)
      continue;
    const std::size_t budget = w - separators;
    std::size_t sum = 0;
    bool fits = true;
    for (std::size_t x = 0; x < columns && fits; ++x) {
      std::size_t column_width = 0;
      if (direction == GridDirection::Down) {
        column_width = runs->max(x * lines, std::min(n, (x + 1) * lines));
      } else {
        for (std::size_t i = x; i < n; i += columns)
          column_width = std::max(column_width, widths[i]);
      }
      fits = add_within(sum, column_width, budget);
    }
    if (fits)
      return GridLayout{.lines = lines,
                        .column_widths = grid_column_widths(widths, lines, columns, direction)};
  }
  return std::nullopt;
}

void render_grid(std::span<const std::string_view> texts, std::span<const std::size_t> widths,
                 const GridLayout& layout, std::size_t filling, GridDirection direction,
                 std::string& out) {
  const std::size_t n = texts.size();
  const std::size_t columns = layout.column_widths.size();
  std::size_t bytes = 0;
  for (const std::string_view text : texts)
    bytes += text.size();
  out.reserve(out.size() + bytes + layout.lines * (columns * filling + 1));
  for (std::size_t y = 0; y < layout.lines; ++y) {
    for (std::size_t x = 0; x < columns; ++x) {
      const std::size_t i =
          direction == GridDirection::Down ? y + x * layout.lines : y * columns + x;
      if (i >= n)
        continue;
      out.append(texts[i]);
      if (x + 1 < columns)
        out.append(layout.column_widths[x] - widths[i] + filling, ' ');
    }
    out.push_back('\n');
  }
}

}  // namespace kiv::output
