// Styled cells: styled pieces together with the terminal columns they take, so layouts never
// measure text that holds escape sequences.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/style.h"

namespace kiv::output {

/// The columns the pieces take on a terminal: the sum of the display widths of their texts,
/// control sequences (such as a hyperlink's) counting none; 0 for no pieces.
std::size_t styled_width(std::span<const text::StyledText> pieces);

/// Styled pieces with the columns they take: a painted name, or a cell or row made of pieces.
/// Made and extended only by the functions below, which keep `width` equal to the columns its
/// pieces take on a terminal (`styled_width`; tree glyphs count 4 columns each, see
/// `push_tree_piece`). A view whose layout counts a cell otherwise applies its own rule where
/// it lays the cells out.
class StyledCell {
 public:
  StyledCell() = default;

  const std::vector<text::StyledText>& pieces() const { return pieces_; }
  /// Terminal columns the cell takes.
  std::size_t width() const { return width_; }

  friend StyledCell cell_from_string(text::TextStyle style, std::string text);
  friend StyledCell cell_from_str(text::TextStyle style, std::string_view text);
  friend StyledCell cell_from_pieces(std::vector<text::StyledText> pieces);
  friend void pad_spaces(StyledCell& cell, std::size_t count);
  friend void push_tree_piece(StyledCell& cell, text::StyledText piece);
  friend void append_cell(StyledCell& cell, StyledCell other);

 private:
  std::vector<text::StyledText> pieces_;
  std::size_t width_ = 0;
};

/// One piece owning `text` in `style`; width = display width of the text.
StyledCell cell_from_string(text::TextStyle style, std::string text);

/// One piece borrowing `text` (which must outlive the cell) in `style`.
StyledCell cell_from_str(text::TextStyle style, std::string_view text);

/// A cell of already painted pieces (such as `paint_name`'s); width = `styled_width`.
StyledCell cell_from_pieces(std::vector<text::StyledText> pieces);

/// "-" in `style`, width 1: the placeholder for a missing value in a table column.
StyledCell blank_cell(text::TextStyle style);

/// Appends `count` spaces in the plain style and adds `count` to the width (an empty piece,
/// which writes nothing, for 0).
void pad_spaces(StyledCell& cell, std::size_t count);

/// Appends a tree glyph's piece (its text in the caller's punctuation style) and adds 4 to
/// the width, although the glyph takes 3 columns: that is how tree rows are measured.
void push_tree_piece(StyledCell& cell, text::StyledText piece);

/// Appends the pieces of `other` and adds its width (a row made of cells).
void append_cell(StyledCell& cell, StyledCell other);

}  // namespace kiv::output
