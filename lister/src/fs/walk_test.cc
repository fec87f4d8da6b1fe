// One directory's walk: what it keeps, the order it shows and the order it enters, and the
// entries it could not examine, the same on any number of workers.
#include "fs/walk.h"

#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/e2e.h"
#include "fs/testing.h"

namespace kiv::fs {
namespace {

using testing::listing_of;

struct Walked {
  std::vector<std::string> shown;
  std::vector<std::string> entered;
  std::vector<std::string> problems;
};

// The walk of `listing` as names: shown, in the order it enters them, and the problems.
Walked walk_names(const std::shared_ptr<const DirListing>& listing, const WalkRules& rules,
                  unsigned threads) {
  WorkerPool pool(threads);
  WalkedDirectory<std::string> walked =
      walk_directory(listing, rules, pool, [](FileEntry file) { return std::string(file.name()); });
  Walked names{.shown = walked.entries};
  for (std::size_t i = 0; i < walked.entries.size(); ++i)
    names.entered.push_back(walked.entries[walked.walked(i)]);
  for (const DirEntryError& problem : walked.problems)
    names.problems.push_back(problem.path.substr(listing->name_offset()) + ": " +
                             problem.error.text());
  return names;
}

TEST(WalkDirectory, KeepsWhatTheFilterKeepsInItsOrder) {
  e2e::TempDir dir;
  dir.build({"b.txt", "a.md", ".hidden", "c/", "d/", "skip.o"});
  SortSettings sort;
  sort.sort_field.kind = SortKey::Name;
  ChildFilter children;
  children.ignore_patterns.push_back(text::Glob::compile("*.o").value());
  const auto listing = listing_of(dir.path());
  for (const unsigned threads : {0u, 4u}) {
    WalkRules rules{.sort = &sort, .children = &children, .reading = {.show_dotfiles = false}};
    const Walked names = walk_names(listing, rules, threads);
    EXPECT_EQ((std::vector<std::string>{"a.md", "b.txt", "c", "d"}), names.shown);
    EXPECT_EQ(names.shown, names.entered);
    children.only_dirs = true;
    EXPECT_EQ((std::vector<std::string>{"c", "d"}), walk_names(listing, rules, threads).shown);
    children.only_dirs = false;
  }
}

// A reversed sort turns ties back each time it runs: a directory listed alone shows its
// entries sorted twice and enters them in the order of the first sort; a level of the tree is
// sorted once.
TEST(WalkDirectory, AReversedListListedAloneIsShownSortedTwiceAndEnteredSortedOnce) {
  e2e::TempDir dir;
  dir.write("big", "xx");
  dir.write("tie1", "x");
  dir.write("tie2", "x");
  // The ties in the order the system reads them, which a stable sort keeps.
  std::vector<std::string> ties;
  const auto listing = listing_of(dir.path());
  for (std::size_t i = 0; i < listing->size(); ++i) {
    if (listing->entry_name(i) != "big")
      ties.emplace_back(listing->entry_name(i));
  }
  SortSettings sort;
  sort.sort_field.kind = SortKey::Size;
  sort.reverse = true;
  const ChildFilter children;
  for (const unsigned threads : {0u, 4u}) {
    const Walked alone =
        walk_names(listing, {.sort = &sort, .children = &children, .listed_alone = true}, threads);
    EXPECT_EQ((std::vector<std::string>{"big", ties[0], ties[1]}), alone.shown);
    EXPECT_EQ((std::vector<std::string>{"big", ties[1], ties[0]}), alone.entered);
    const Walked level = walk_names(listing, {.sort = &sort, .children = &children}, threads);
    EXPECT_EQ((std::vector<std::string>{"big", ties[1], ties[0]}), level.shown);
    EXPECT_EQ(level.shown, level.entered);
  }
}

TEST(WalkDirectory, EntriesThatCannotBeExaminedAreProblemsInReadingOrder) {
  // Enough entries that the workers share them.
  e2e::TempDir dir;
  for (int i = 0; i < 300; ++i)
    dir.write("f" + std::to_string(i));
  const auto listing = listing_of(dir.path());
  // Removed after the directory was read: their status cannot be read any more.
  std::vector<std::string> expected;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < listing->size(); ++i) {
    const std::string name(listing->entry_name(i));
    if (std::stoi(name.substr(1)) % 7 != 0) {
      ++kept;
      continue;
    }
    ASSERT_EQ(0, ::unlink((dir / name).c_str()));
    expected.push_back(name + ": No such file or directory (os error 2)");
  }
  const SortSettings sort;
  const ChildFilter children;
  for (const unsigned threads : {0u, 4u}) {
    const Walked names = walk_names(listing, {.sort = &sort, .children = &children}, threads);
    EXPECT_EQ(kept, names.shown.size());
    EXPECT_EQ(expected, names.problems);
  }
}

}  // namespace
}  // namespace kiv::fs
