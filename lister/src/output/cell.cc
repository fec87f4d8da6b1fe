// Making and extending styled cells, keeping their widths.
#include "output/cell.h"

#include <iterator>
#include <utility>

#include "text/width.h"

namespace kiv::output {

// Builds cells so that the stored width grows in step with the pieces, and layouts can read it
// without measuring again. The makers measure their text once through display_width, directly or
// by this sum, which skips pieces that are not shown; the extenders add a known amount to the
// width.
std::size_t styled_width(std::span<const text::StyledText> pieces) {
  std::size_t width = 0;
  for (const auto& piece : pieces) {
    if (piece.is_shown())
      width += text::display_width(piece.text());
  }
  return width;
}

StyledCell cell_from_string(text::TextStyle style, std::string text) {
  StyledCell cell;
  // Measured before the next line moves the text away.
  cell.width_ = text::display_width(text);
  cell.pieces_.emplace_back(style, std::move(text));
  return cell;
}

StyledCell cell_from_str(text::TextStyle style, std::string_view text) {
  StyledCell cell;
  cell.width_ = text::display_width(text);
  cell.pieces_.push_back(text::StyledText::borrowed(style, text));
  return cell;
}

StyledCell cell_from_pieces(std::vector<text::StyledText> pieces) {
  StyledCell cell;
  // The sum needs the pieces still in place, so it comes before the move.
  cell.width_ = styled_width(pieces);
  cell.pieces_ = std::move(pieces);
  return cell;
}

StyledCell blank_cell(text::TextStyle style) {
  return cell_from_str(style, "-");
}

void pad_spaces(StyledCell& cell, std::size_t count) {
  cell.pieces_.emplace_back(text::TextStyle{}, std::string(count, ' '));
  cell.width_ += count;
}

void push_tree_piece(StyledCell& cell, text::StyledText piece) {
  cell.pieces_.push_back(std::move(piece));
  cell.width_ += 4;
}

void append_cell(StyledCell& cell, StyledCell other) {
  // The pieces are moved out of other, which is this function's own copy; its width is a separate
  // number and still valid afterwards.
  cell.pieces_.insert(cell.pieces_.end(), std::make_move_iterator(other.pieces_.begin()),
                      std::make_move_iterator(other.pieces_.end()));
  cell.width_ += other.width_;
}

}  // namespace kiv::output
