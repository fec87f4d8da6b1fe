// Tree glyph state: which lines continue from earlier rows.
#include "output/tree.h"

namespace kiv::output {

std::string_view tree_glyph_text(TreeGlyph glyph) {
  switch (glyph) {
    case TreeGlyph::Tee:
      return "├──";
    case TreeGlyph::Elbow:
      return "└──";
    case TreeGlyph::Pipe:
      return "│  ";
    case TreeGlyph::Space:
      return "   ";
  }
  return "   ";
}

std::span<const TreeGlyph> TreeIndent::new_row(std::size_t depth, bool last) {
  // The previous row's own tee or elbow becomes the line its descendants and later siblings
  // see.
  if (previous_)
    stack_[previous_->depth] = previous_->last ? TreeGlyph::Space : TreeGlyph::Pipe;
  stack_.resize(depth + 1, TreeGlyph::Tee);
  stack_[depth] = last ? TreeGlyph::Elbow : TreeGlyph::Tee;
  previous_ = Row{depth, last};
  return std::span<const TreeGlyph>(stack_).subspan(1);
}

}  // namespace kiv::output
