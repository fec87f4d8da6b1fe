// Making and extending styled cells, keeping their widths.
#include "output/cell.h"

#include <iterator>
#include <utility>

#include "text/width.h"

namespace kiv::output {

std::size_t styled_width(std::span<const StyledText> pieces) {
  std::size_t width = 0;
  for (const auto& piece : pieces) {
    if (piece.is_shown())
      width += display_width(piece.text());
  }
  return width;
}

StyledCell cell_from_string(TextStyle style, std::string text) {
  StyledCell cell;
  cell.width_ = display_width(text);
  cell.pieces_.emplace_back(style, std::move(text));
  return cell;
}

StyledCell cell_from_str(TextStyle style, std::string_view text) {
  StyledCell cell;
  cell.width_ = display_width(text);
  cell.pieces_.push_back(StyledText::borrowed(style, text));
  return cell;
}

StyledCell cell_from_pieces(std::vector<StyledText> pieces) {
  StyledCell cell;
  cell.width_ = styled_width(pieces);
  cell.pieces_ = std::move(pieces);
  return cell;
}

StyledCell blank_cell(TextStyle style) {
  return cell_from_str(style, "-");
}

void pad_spaces(StyledCell& cell, std::size_t count) {
  cell.pieces_.emplace_back(TextStyle{}, std::string(count, ' '));
  cell.width_ += count;
}

void push_tree_piece(StyledCell& cell, StyledText piece) {
  cell.pieces_.push_back(std::move(piece));
  cell.width_ += 4;
}

void append_cell(StyledCell& cell, StyledCell other) {
  cell.pieces_.insert(cell.pieces_.end(), std::make_move_iterator(other.pieces_.begin()),
                      std::make_move_iterator(other.pieces_.end()));
  cell.width_ += other.width_;
}

}  // namespace kiv::output
