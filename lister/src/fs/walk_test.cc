// One directory's walk: what it keeps, the order it shows and the order it enters, and the
// entries it could not examine, the same on any number of workers.
#include "fs/walk.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <numeric>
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

// A directory of `count` empty files in `path`, every seventh a dot file, with names of many
// lengths.
void fill_directory(const std::string& path, int count) {
  for (int i = 0; i < count; ++i) {
    const std::string name = (i % 7 == 0 ? "." : "") + std::to_string((i * 7919) % count) + "-" +
                             std::string(static_cast<std::size_t>(i % 40), 'n');
    const int fd = ::open((path + "/" + name).c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_LE(0, fd) << name;
    ::close(fd);
  }
}

// A directory on tmpfs, which counts a directory's size as 20 bytes an entry: fewer than
// long names take, so its size promises a walk less room than its entries need.
struct TmpfsDir {
  std::string path;
  TmpfsDir() {
    struct statfs fs {};
    char name[] = "/dev/shm/kiv-walk-XXXXXX";
    if (::statfs("/dev/shm", &fs) == 0 && fs.f_type == TMPFS_MAGIC && ::mkdtemp(name))
      path = name;
  }
  ~TmpfsDir() {
    if (!path.empty())
      std::filesystem::remove_all(path);
  }
};

// A directory left unread is read by its walk, whose workers examine the entries read while
// the rest are read: it keeps, orders and reports them as the walk of the same directory
// read first does, on any number of workers, whether its size promised room enough or not.
TEST(WalkDirectory, ADirectoryReadWhileWalkedIsWalkedAsOneReadFirst) {
  e2e::TempDir disk;
  TmpfsDir tmpfs;
  std::vector<std::string> places{disk.path()};
  if (!tmpfs.path.empty())
    places.push_back(tmpfs.path);
  SortSettings sort;
  sort.sort_field.kind = SortKey::Name;
  ChildFilter children;
  children.ignore_patterns.push_back(text::Glob::compile("*3-n*").value());
  for (const std::string& place : places) {
    // Many pieces of the directory's reading, and long names for tmpfs.
    fill_directory(place, 6000);
    for (const DirWalkSettings& reading :
         {DirWalkSettings{}, DirWalkSettings{.start = DirPhase::Dot, .show_dotfiles = true}}) {
      // What the long views examine, whose walk starts examining while it reads; a walk that
      // reads statuses alone reads the directory first.
      for (const bool attributes : {true, false}) {
        const WalkRules rules{.sort = &sort,
                              .children = &children,
                              .reading = reading,
                              .needs = {.extended_attributes = attributes}};
        const Walked read_first = walk_names(listing_of(place), rules, 0);
        ASSERT_LT(4000u, read_first.shown.size()) << place;
        for (const unsigned threads : {0u, 4u}) {
          auto unread = open_dir_entries(place, std::nullopt);
          ASSERT_TRUE(unread) << place;
          const Walked names = walk_names(unread.value(), rules, threads);
          const std::string what = place + " " + std::to_string(threads) + " threads";
          EXPECT_EQ(read_first.shown, names.shown) << what;
          EXPECT_EQ(read_first.entered, names.entered) << what;
          EXPECT_EQ(read_first.problems, names.problems) << what;
          EXPECT_EQ(listing_of(place)->entries(), unread.value()->entries()) << what;
        }
      }
    }
  }
}

// What a worker asks of every entry while the directory is still being read (whether a
// file's source lies beside it) waits for the rest of the reading, and is answered right.
TEST(WalkDirectory, AQuestionOfEveryEntryWaitsForTheReading) {
  e2e::TempDir dir;
  // 3000 objects, every third with its source beside it.
  for (int i = 0; i < 3000; ++i) {
    const std::string stem = "file-with-a-longer-name-" + std::to_string(i);
    dir.write(stem + ".o");
    if (i % 3 == 0)
      dir.write(stem + ".c");
  }
  const SortSettings sort;
  const ChildFilter children;
  for (const unsigned threads : {0u, 4u}) {
    auto unread = open_dir_entries(dir.path(), std::nullopt);
    ASSERT_TRUE(unread);
    WorkerPool pool(threads);
    const WalkedDirectory<int> walked = walk_directory(
        unread.value(),
        {.sort = &sort, .children = &children, .needs = {.extended_attributes = true}}, pool,
        [](FileEntry file) {
          const std::string name(file.name());
          const std::string other =
              name.substr(0, name.size() - 1) + (name.ends_with(".o") ? "c" : "o");
          return file.parent_dir()->contains(file.parent_dir()->path + "/" + other) ? 1 : 0;
        });
    ASSERT_EQ(4000u, walked.entries.size());
    // Every source and its object find each other.
    EXPECT_EQ(2000, std::accumulate(walked.entries.begin(), walked.entries.end(), 0)) << threads;
  }
}

}  // namespace
}  // namespace kiv::fs
