// What each view has its files examined for.
#include "main/list_files.h"

#include <vector>

#include <gtest/gtest.h>

#include "output/file_name.h"

namespace kiv::main {
namespace {

TEST(ExamineNeedsFor, WhatEachViewShows) {
  options::DetailsOptions names_only;  // the tree view without a table
  options::DetailsOptions with_table;
  // An empty table is enough: `examine_needs_for` asks only whether `table` has a value, not what
  // its columns are.
  with_table.table.emplace();
  options::DetailsOptions xattr_rows = names_only;
  xattr_rows.xattr = true;
  options::DetailsOptions contexts = names_only;
  contexts.secattr = true;
  // Starts from `with_table`, so the attributes expected in its row come from the table; `mounts`
  // itself turns on only `mount_details`.
  options::DetailsOptions mounts = with_table;
  mounts.mounts = true;
  struct Case {
    options::ViewMode mode;
    bool attributes;
    bool mount_details;
  };
  // The last two rows wrap earlier details in the grid of tables, whose needs must follow the
  // inner `details`: true with a table, false without.
  const std::vector<Case> cases = {
      {options::GridOptions{}, false, false},
      {options::LinesOptions{}, false, false},
      {names_only, false, false},
      {with_table, true, false},
      {xattr_rows, true, false},
      {contexts, true, false},
      {mounts, true, true},
      {options::GridDetailsOptions{.details = with_table}, true, false},
      {options::GridDetailsOptions{.details = names_only}, false, false},
  };
  for (const Case& c : cases) {
    options::View view;
    view.mode = c.mode;
    const fs::ExamineNeeds needs = examine_needs_for(view);
    // The index printed on failure is the variant's alternative, so all the `DetailsOptions` rows
    // share one number.
    EXPECT_EQ(c.attributes, needs.extended_attributes) << c.mode.index();
    EXPECT_EQ(c.mount_details, needs.mount_details) << c.mode.index();
    // Links and icons depend on `file_style` alone, left at its defaults here, so every mode
    // expects the same.
    EXPECT_FALSE(needs.canonical_path);
    EXPECT_EQ(nullptr, needs.tests_emptiness);
  }
  options::View decorated;
  decorated.file_style = {.show_icons = {options::ShowIcons::On, 1},
                          .embed_hyperlinks = options::EmbedHyperlinks::On};
  const fs::ExamineNeeds needs = examine_needs_for(decorated);
  EXPECT_TRUE(needs.canonical_path);
  EXPECT_EQ(&output::icon_tests_emptiness, needs.tests_emptiness);
}

}  // namespace
}  // namespace kiv::main
