// The file system's settings as the options ask for them.
#include "main/fs_settings.h"

#include <vector>

#include <gtest/gtest.h>

namespace kiv::main {
namespace {

// Runs all twelve key pairs under both flag values, 24 conversions in all, so each key is checked
// with either name case and either direction. A key added to `options::SortKey` is covered only
// once it gets a row here.
TEST(SortSettings, EachKeyAndCaseFromTheFilter) {
  using Key = options::SortKey;
  const std::vector<std::pair<Key::Kind, fs::SortKey::Kind>> kinds = {
      {Key::Unsorted, fs::SortKey::Unsorted},
      {Key::Name, fs::SortKey::Name},
      {Key::Extension, fs::SortKey::Extension},
      {Key::Size, fs::SortKey::Size},
      {Key::FileInode, fs::SortKey::FileInode},
      {Key::ModifiedDate, fs::SortKey::ModifiedDate},
      {Key::AccessedDate, fs::SortKey::AccessedDate},
      {Key::ChangedDate, fs::SortKey::ChangedDate},
      {Key::CreatedDate, fs::SortKey::CreatedDate},
      {Key::FileType, fs::SortKey::FileType},
      {Key::ModifiedAge, fs::SortKey::ModifiedAge},
      {Key::NameMixHidden, fs::SortKey::NameMixHidden},
  };
  for (const auto& [given, made] : kinds) {
    for (const bool flags : {false, true}) {
      options::FileFilter filter;
      // `list_dirs_first` gets the opposite of `reverse`, so a conversion that swapped the two
      // booleans would fail in both rounds.
      filter.sort_field = {given, flags ? options::NameCase::ABCabc : options::NameCase::AaBbCc};
      filter.reverse = flags;
      filter.list_dirs_first = !flags;
      const fs::SortSettings sort = sort_settings(filter);
      EXPECT_EQ(made, sort.sort_field.kind) << given;
      EXPECT_EQ(flags ? fs::NameCase::ABCabc : fs::NameCase::AaBbCc, sort.sort_field.name_case);
      EXPECT_EQ(flags, sort.reverse);
      EXPECT_EQ(!flags, sort.list_dirs_first);
    }
  }
}

TEST(WalkSettings, FromTheFilter) {
  using options::DotFilter;
  using options::GitIgnoreMode;
  struct NoGit : fs::GitIgnoreCheck {
    std::unique_ptr<const fs::GitIgnoredEntries> entries_of(const fs::DirListing&) const override {
      return nullptr;
    }
  };
  const NoGit git;
  struct Case {
    DotFilter dots;
    GitIgnoreMode git;
    fs::DirPhase start;
    bool show_dotfiles;
    bool hide_git_ignored;
  };
  // Showing dot files and starting at `Dot` are separate results: `DotfilesAndDots` gives both,
  // while `Dotfiles` shows dot files but starts at `Entries`, past "." and "..".
  const std::vector<Case> cases = {
      {DotFilter::DotfilesAndDots, GitIgnoreMode::Off, fs::DirPhase::Dot, true, false},
      {DotFilter::Dotfiles, GitIgnoreMode::Off, fs::DirPhase::Entries, true, false},
      {DotFilter::JustFiles, GitIgnoreMode::CheckAndIgnore, fs::DirPhase::Entries, false, true},
  };
  for (const Case& c : cases) {
    options::FileFilter filter;
    filter.dot_filter = c.dots;
    filter.git_ignore = c.git;
    const fs::DirWalkSettings settings = walk_settings(filter, true, &git);
    EXPECT_EQ(c.start, settings.start);
    EXPECT_EQ(c.show_dotfiles, settings.show_dotfiles);
    EXPECT_EQ(c.hide_git_ignored, settings.hide_git_ignored);
    // The cache pointer is expected to pass through in every row, including the two where
    // git-ignore is `Off`; `hide_git_ignored` alone says whether it filters.
    EXPECT_EQ(&git, settings.git_cache);
    EXPECT_TRUE(settings.deref_links);
  }
}

TEST(WantsGitCache, OnlyTheOptionsThatNeedIt) {
  using options::DetailsOptions;
  using options::GridDetailsOptions;
  // The two tables differ only in the git column, so a different answer in the rows below comes
  // from that column alone.
  options::TableOptions with_git;
  with_git.columns.git = true;
  const options::TableOptions without_git;
  struct Case {
    options::ViewMode mode;
    options::GitIgnoreMode git_ignore;
    bool wanted;
  };
  // Either reason is enough alone: a plain grid wants the cache for git-ignore, and a long view
  // wants it for the column with git-ignore `Off`. `DetailsOptions{}` has no table at all, which
  // must count as no column.
  const Case cases[] = {
      {options::GridOptions{}, options::GitIgnoreMode::Off, false},
      {options::GridOptions{}, options::GitIgnoreMode::CheckAndIgnore, true},
      {options::LinesOptions{}, options::GitIgnoreMode::CheckAndIgnore, true},
      {DetailsOptions{.table = with_git}, options::GitIgnoreMode::Off, true},
      {DetailsOptions{.table = without_git}, options::GitIgnoreMode::Off, false},
      {DetailsOptions{}, options::GitIgnoreMode::Off, false},
      {GridDetailsOptions{.details = {.table = with_git}}, options::GitIgnoreMode::Off, true},
      {GridDetailsOptions{.details = {.table = without_git}}, options::GitIgnoreMode::Off, false},
  };
  for (const Case& c : cases) {
    options::ListingOptions listing;
    listing.view.mode = c.mode;
    listing.filter.git_ignore = c.git_ignore;
    // The printed index tells the view but not the row, since several rows share a view.
    EXPECT_EQ(c.wanted, wants_git_cache(listing)) << c.mode.index();
  }
}

}  // namespace
}  // namespace kiv::main
