// The glyphs drawn in front of nested names in tree rows.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace kiv::output {

/// One drawing piece, three columns wide on screen.
enum class TreeGlyph {
  Tee,    ///< "├──": the row has a later sibling at its depth
  Elbow,  ///< "└──": the row is the last at its depth
  Pipe,   ///< "│  ": an ancestor at this depth has a later sibling
  Space,  ///< "   ": the ancestor at this depth was the last one
};

/// The text of a glyph.
std::string_view tree_glyph_text(TreeGlyph glyph);

/// The drawing state carried from one tree row to the next; starts empty, used by one thread
/// for one sequence of rows.
class TreeIndent {
 public:
  /// The glyphs for a row at `depth` (0 = top level) whose `last` flag says it is the final
  /// row among its siblings, for depths 1 to `depth` in order; empty at depth 0. The span is
  /// valid until the next call.
  std::span<const TreeGlyph> new_row(std::size_t depth, bool last);

 private:
  struct Row {
    std::size_t depth;
    bool last;
  };
  std::vector<TreeGlyph> stack_;
  std::optional<Row> previous_;
};

/// `indent.new_row(depth, last)`, under the name the views know it by.
inline std::span<const TreeGlyph> tree_new_row(TreeIndent& indent, std::size_t depth, bool last) {
  return indent.new_row(depth, last);
}

}  // namespace kiv::output
