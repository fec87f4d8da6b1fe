// Tree glyphs carried from row to row.
#include "output/tree.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kiv::output {
namespace {

std::string draw(TreeIndent& indent, std::size_t depth, bool last) {
  std::string out;
  for (auto glyph : tree_new_row(indent, depth, last))
    out += tree_glyph_text(glyph);
  return out;
}

TEST(TreeIndent, DrawsEachRowFromThePreviousOnes) {
  struct Row {
    std::size_t depth;
    bool last;
    std::string glyphs;
  };
  const std::vector<std::vector<Row>> sequences = {
      {{0, false, ""}, {1, false, "├──"}, {2, true, "│  └──"}, {1, true, "└──"}, {0, true, ""}},
      // The first row at depth 0 draws nothing, even when it is the last one.
      {{0, true, ""}},
      // Below a last ancestor the column stays blank.
      {{0, true, ""}, {1, true, "└──"}, {2, false, "   ├──"}, {2, true, "   └──"}},
      // Two levels deeper than the previous row: the new intermediate depth gets a tee.
      {{0, false, ""}, {2, true, "├──└──"}, {1, true, "└──"}},
      // A deep tree closing several levels at once.
      {{1, false, "├──"},
       {2, false, "│  ├──"},
       {3, true, "│  │  └──"},
       {2, true, "│  └──"},
       {1, true, "└──"}},
  };
  for (const auto& rows : sequences) {
    TreeIndent indent;
    for (const auto& row : rows)
      EXPECT_EQ(row.glyphs, draw(indent, row.depth, row.last)) << row.depth;
  }
}

TEST(TreeIndent, GlyphTexts) {
  EXPECT_EQ("├──", tree_glyph_text(TreeGlyph::Tee));
  EXPECT_EQ("└──", tree_glyph_text(TreeGlyph::Elbow));
  EXPECT_EQ("│  ", tree_glyph_text(TreeGlyph::Pipe));
  EXPECT_EQ("   ", tree_glyph_text(TreeGlyph::Space));
}

}  // namespace
}  // namespace kiv::output
