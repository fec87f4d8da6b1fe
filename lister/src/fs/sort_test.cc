/*
 * Checks the filtering and ordering of file lists, mostly on records built in memory, with one
 * test on real links. Small descriptions become file records, go through the sort or a filter, and
 * come back as paths to compare with the expected order. The byte keys that the sort uses are held
 * against the direct comparison of two records on random input. Lower down, the places that store
 * those keys are tested by themselves, and the sort split over workers is compared with the sort
 * on one thread.
 */
#include "fs/sort.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/e2e.h"
#include "fs/path.h"
#include "fs/testing.h"

namespace kiv::fs {
namespace {

// Octal modes as the system reports them: the high digits give the file type, the last three the
// permissions.
constexpr std::uint32_t kFile = 0100644;
constexpr std::uint32_t kDir = 040755;
constexpr std::uint32_t kLink = 0120777;
constexpr std::uint32_t kPipe = 010644;

// A record that needs no file: the sort reads only what the record holds (for anything that
// is not a link).
struct Fake {
  // The cases fill these fields by position, so their order matters: {"a", kFile, 0, 0, 9} sets
  // the inode to 9.
  std::string path;
  std::uint32_t mode = kFile;
  std::uint64_t size = 0;
  std::int64_t modified = 0;
  std::uint64_t inode = 0;
};

// Name and extension are derived from the path by the path functions, so "d/.hidden" gets the name
// ".hidden" and the extension "hidden".
FileEntry make(const Fake& fake) {
  FileEntryFields f;
  f.name = file_name_of_path(fake.path);
  f.ext = extension_of_path(fake.path);
  f.path = fake.path;
  f.metadata.mode = fake.mode;
  f.metadata.size = fake.size;
  f.metadata.inode = fake.inode;
  f.metadata.modified = {fake.modified, 0};
  f.extended_attributes.emplace();
  return FileEntry(std::move(f));
}

std::vector<FileEntry> make_all(const std::vector<Fake>& fakes) {
  std::vector<FileEntry> files;
  for (const Fake& fake : fakes)
    files.push_back(make(fake));
  return files;
}

std::vector<std::string> paths(const std::vector<FileEntry>& files) {
  std::vector<std::string> out;
  for (const FileEntry& file : files)
    out.emplace_back(file.path());
  return out;
}

// The list is taken by value, so a caller that passes its own list can go on using it in the old
// order.
std::vector<std::string> sorted(const SortSettings& sort, std::vector<FileEntry> files) {
  sort_file_list(sort, files);
  return paths(files);
}

SortSettings by(SortKey::Kind kind, NameCase name_case = NameCase::AaBbCc) {
  SortSettings sort;
  sort.sort_field = {kind, name_case};
  return sort;
}

// A time far beyond the calendar: the file has no modification time.
constexpr std::int64_t kNoTime = INT64_MAX;

TEST(SortFileList, ByEachKey) {
  struct Case {
    SortSettings sort;
    std::vector<Fake> files;
    std::vector<std::string> expected;
  };
  // By age the files come out as new, old, none; the reversal then turns the whole list round,
  // which puts the file without a time first.
  SortSettings reversed_age = by(SortKey::ModifiedAge);
  reversed_age.reverse = true;
  // Some orders follow from how keys are made. "x.B" has the extension "b", so it sorts after
  // "ab". "Makefile" has none and comes before all that have one. Under FileType, names of one
  // type compare case-sensitively whatever `name_case` says, hence "Zeta" before "alpha".
  // NameMixHidden drops one leading dot, which puts ".bashrc" between "apple" and "cherry".
  const std::vector<Case> cases = {
      {by(SortKey::Name), {{"Banana"}, {"apple"}}, {"apple", "Banana"}},
      {by(SortKey::Name, NameCase::ABCabc), {{"apple"}, {"Banana"}}, {"Banana", "apple"}},
      {by(SortKey::Name), {{"file10"}, {"file2"}}, {"file2", "file10"}},
      {by(SortKey::Name, NameCase::ABCabc), {{"file10"}, {"file2"}}, {"file2", "file10"}},
      // Equal under the case-ignoring comparison: the arrival order stays.
      {by(SortKey::Name), {{"FILE10"}, {"file10"}}, {"FILE10", "file10"}},
      {by(SortKey::Name), {{"file10"}, {"FILE10"}}, {"file10", "FILE10"}},
      // Arguments compare by their last component.
      {by(SortKey::Name), {{"a/cherry"}, {"b/apple"}}, {"b/apple", "a/cherry"}},
      {by(SortKey::Extension),
       {{"a.h"}, {"b.c"}, {"Makefile"}, {"a.c"}},
       {"Makefile", "a.c", "b.c", "a.h"}},
      {by(SortKey::Extension), {{"x.ab"}, {"x.a"}, {"x.B"}}, {"x.a", "x.ab", "x.B"}},
      {by(SortKey::Extension, NameCase::ABCabc), {{"b.c"}, {"B.c"}}, {"B.c", "b.c"}},
      {by(SortKey::Size),
       {{"big", kFile, 300}, {"same1", kFile, 20}, {"small", kFile, 1}, {"same2", kFile, 20}},
       {"small", "same1", "same2", "big"}},
      {by(SortKey::FileInode), {{"a", kFile, 0, 0, 9}, {"b", kFile, 0, 0, 3}}, {"b", "a"}},
      {by(SortKey::FileType),
       {{"pipe", kPipe}, {"alpha"}, {"dir", kDir}, {"Zeta"}},
       {"dir", "Zeta", "alpha", "pipe"}},
      {by(SortKey::NameMixHidden),
       {{"cherry"}, {".bashrc"}, {"apple"}},
       {"apple", ".bashrc", "cherry"}},
      {by(SortKey::ModifiedDate),
       {{"new", kFile, 0, 300}, {"none", kFile, 0, kNoTime}, {"old", kFile, 0, 100}},
       {"none", "old", "new"}},
      {by(SortKey::ModifiedAge),
       {{"old", kFile, 0, 100}, {"none", kFile, 0, kNoTime}, {"new", kFile, 0, 300}},
       {"new", "old", "none"}},
      {reversed_age,
       {{"old", kFile, 0, 100}, {"none", kFile, 0, kNoTime}, {"new", kFile, 0, 300}},
       {"none", "old", "new"}},
      {by(SortKey::Unsorted), {{"c"}, {"a"}, {"b"}}, {"c", "a", "b"}},
  };
  // The failure text reads the first expected path, so a case needs at least one file.
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, sorted(c.sort, make_all(c.files))) << c.expected[0];
}

TEST(SortFileList, ReverseAndDirectoriesFirst) {
  const std::vector<Fake> files = {{"b"}, {"dir-a", kDir}, {"a"}, {"dir-b", kDir}, {"c"}};
  SortSettings sort = by(SortKey::Name);
  sort.list_dirs_first = true;
  EXPECT_EQ((std::vector<std::string>{"dir-a", "dir-b", "a", "b", "c"}),
            sorted(sort, make_all(files)));
  // Reversal comes before the directories are moved, so each group appears in descending order.
  sort.reverse = true;
  EXPECT_EQ((std::vector<std::string>{"dir-b", "dir-a", "c", "b", "a"}),
            sorted(sort, make_all(files)));
  // The same order as before is right here: "dir-a" and "dir-b" sort after "c", so reversing alone
  // already brings them to the front.
  sort.list_dirs_first = false;
  EXPECT_EQ((std::vector<std::string>{"dir-b", "dir-a", "c", "b", "a"}),
            sorted(sort, make_all(files)));
}

// Ties are reversed too, so a list sorted twice with `reverse` has its ties back in order.
TEST(SortFileList, SortingTwiceWithReverseRestoresTies) {
  // With no sort field only the reversal acts, so the list behaves as one long tie.
  SortSettings sort = by(SortKey::Unsorted);
  sort.reverse = true;
  std::vector<FileEntry> files = make_all({{"x"}, {"a"}, {"m"}});
  sort_file_list(sort, files);
  EXPECT_EQ((std::vector<std::string>{"m", "a", "x"}), paths(files));
  sort_file_list(sort, files);
  EXPECT_EQ((std::vector<std::string>{"x", "a", "m"}), paths(files));
}

// The two records tie on size only. "a.c" comes before "B" when case is ignored but after it by
// bytes ('a' is 0x61, 'B' is 0x42), and it comes after "B" by extension because "B" has none.
TEST(CompareBySortKey, MatchesTheListSort) {
  const FileEntry a = make({"a.c", kFile, 10, 5});
  const FileEntry b = make({"B", kFile, 10, 7});
  EXPECT_TRUE(compare_by_sort_key({SortKey::Name}, a, b) < 0);
  EXPECT_TRUE(compare_by_sort_key({SortKey::Name, NameCase::ABCabc}, a, b) > 0);
  EXPECT_TRUE(compare_by_sort_key({SortKey::Size}, a, b) == 0);
  EXPECT_TRUE(compare_by_sort_key({SortKey::Extension}, a, b) > 0);
  EXPECT_TRUE(compare_by_sort_key({SortKey::ModifiedDate}, a, b) < 0);
  EXPECT_TRUE(compare_by_sort_key({SortKey::ModifiedAge}, a, b) > 0);
  EXPECT_TRUE(compare_by_sort_key({SortKey::Unsorted}, a, b) == 0);
}

// The sort orders by keys made once per file; the comparison of two records is the reference
// it must agree with, for every key, ties and all (a stable sort by the comparison, then the
// reversal and the directories moved first).
TEST(SortFileList, AgreesWithTheComparison) {
  // No piece holds a "/", so the joined text is a single component. Digit pieces that land side by
  // side form longer numbers, some with leading zeros, and "\xff" is not valid UTF-8.
  const std::vector<std::string> pieces = {"a",      "B",   "b",  "0",    "01",     "1",
                                           "10",     "9",   " ",  ".",    "\u00c4", "\u00e4",
                                           "\u0130", "x.c", ".C", ".tar", "\xff"};
  // Links are left out: whether a link leads to a directory can't be told from its mode.
  const std::vector<std::uint32_t> modes = {kFile, kDir, kPipe, 0100755, 0140644, 020644};
  // The negative time checks the flipped sign bit in the key: -5 becomes 0x7FFFFFFFFFFFFFFB, just
  // below the 0x8000000000000000 that 0 becomes.
  const std::vector<std::int64_t> times = {-5, 0, 100, 100, 1'700'000'000, kNoTime};
  // The fixed seed makes a failure repeatable with the same standard library.
  std::mt19937 random(11);
  // An index from 0 to n - 1; `n` must not be 0, as n - 1 would wrap round.
  const auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  std::vector<Fake> fakes(300);
  for (Fake& fake : fakes) {
    // One to five pieces, so no path is empty.
    for (std::size_t i = 1 + pick(5); i > 0; --i)
      fake.path += pieces[pick(pieces.size())];
    fake.mode = modes[pick(modes.size())];
    // Four sizes among 300 files, and fifty inodes below, make ties certain, and ties show whether
    // the sort is stable.
    fake.size = pick(4) * 1000;
    fake.modified = times[pick(times.size())];
    fake.inode = pick(50);
  }
  const std::vector<SortKey::Kind> kinds = {
      SortKey::Unsorted,    SortKey::Name,         SortKey::Extension,    SortKey::Size,
      SortKey::FileInode,   SortKey::ModifiedDate, SortKey::AccessedDate, SortKey::FileType,
      SortKey::ModifiedAge, SortKey::NameMixHidden};
  for (const SortKey::Kind kind : kinds) {
    for (const NameCase name_case : {NameCase::AaBbCc, NameCase::ABCabc}) {
      for (const bool reverse : {false, true}) {
        for (const bool dirs_first : {false, true}) {
          SortSettings sort = by(kind, name_case);
          sort.reverse = reverse;
          sort.list_dirs_first = dirs_first;
          // Both sides start from the same arrival order, which is what decides ties.
          std::vector<FileEntry> expected = make_all(fakes);
          std::stable_sort(expected.begin(), expected.end(),
                           [&](const FileEntry& a, const FileEntry& b) {
                             return compare_by_sort_key(sort.sort_field, a, b) < 0;
                           });
          if (reverse)
            std::reverse(expected.begin(), expected.end());
          // The sort asks whether a file resolves to a directory; with no links among the records,
          // the mode alone gives the same answer.
          if (dirs_first) {
            std::stable_partition(expected.begin(), expected.end(),
                                  [](const FileEntry& f) { return f.metadata().is_directory(); });
          }
          EXPECT_EQ(paths(expected), sorted(sort, make_all(fakes)))
              << "key " << static_cast<int>(kind) << ", case " << static_cast<int>(name_case)
              << (reverse ? ", reversed" : "") << (dirs_first ? ", directories first" : "");
        }
      }
    }
  }
}

// Real links: their own size sorts, their target's directory-ness counts for directories
// first, and directories only keeps just real directories.
TEST(SortFileList, LinksOnDisk) {
  e2e::TempDir dir;
  // A link's own size is the length of its target text: 3 for "dir" and 25 for the long one,
  // against 9 bytes in "file". Nothing built here has the long target's name, so that link leads
  // nowhere.
  dir.build({"dir/", "to-dir->dir", "long-link->a-rather-long-target-name", "file=123456789"});
  std::vector<FileEntry> files;
  for (const char* name : {"file", "long-link", "to-dir", "dir"})
    files.push_back(testing::entry_of(dir / name));

  // The real directory, last in the list, is left out of this sort because its size depends on the
  // file system.
  EXPECT_EQ((std::vector<std::string>{dir / "to-dir", dir / "file", dir / "long-link"}),
            sorted(by(SortKey::Size), {files.begin(), files.begin() + 3}));

  SortSettings dirs_first = by(SortKey::Name);
  dirs_first.list_dirs_first = true;
  // By name alone "to-dir" would come last; it moves up because its target is a directory, while
  // the dangling link stays with the files.
  EXPECT_EQ(
      (std::vector<std::string>{dir / "dir", dir / "to-dir", dir / "file", dir / "long-link"}),
      sorted(dirs_first, files));

  ChildFilter only_dirs;
  only_dirs.only_dirs = true;
  // This filter looks at the mode of the entry itself, so "to-dir" goes although it leads to a
  // directory.
  filter_children(only_dirs, files);
  EXPECT_EQ(std::vector<std::string>{dir / "dir"}, paths(files));
}

// Each glob must compile, since its value is taken without a check.
std::vector<text::Glob> patterns(const std::vector<std::string>& globs) {
  std::vector<text::Glob> result;
  for (const std::string& glob : globs)
    result.push_back(text::Glob::compile(glob).value());
  return result;
}

TEST(DropIgnoredFiles, MatchesNamesNotPaths) {
  struct Case {
    std::vector<std::string> globs;
    std::vector<std::string> kept;
  };
  const std::vector<Fake> files = {{"x.tmp"}, {"X.TMP"}, {"d/.hidden"}, {"sub/keep.c"}};
  // "*" takes ".hidden" too, so a leading dot needs no explicit match. "sub*" removes nothing,
  // because "sub/keep.c" is tested as "keep.c", and "X.TMP" survives "*.tmp" because case counts.
  const std::vector<Case> cases = {
      {{"*.tmp"}, {"X.TMP", "d/.hidden", "sub/keep.c"}},
      {{"*"}, {}},
      {{"sub*"}, {"x.tmp", "X.TMP", "d/.hidden", "sub/keep.c"}},
      {{"?.tmp", "keep.?"}, {"X.TMP", "d/.hidden"}},
      {{}, {"x.tmp", "X.TMP", "d/.hidden", "sub/keep.c"}},
  };
  for (const Case& c : cases) {
    // A new list for each case, as the filter erases in place.
    std::vector<FileEntry> list = make_all(files);
    drop_ignored_files(list, patterns(c.globs));
    EXPECT_EQ(c.kept, paths(list));
  }
}

TEST(FilterChildren, PatternsThenDirectoriesOnly) {
  ChildFilter filter;
  filter.ignore_patterns = patterns({"skip*"});
  std::vector<FileEntry> list =
      make_all({{"skip-dir", kDir}, {"dir", kDir}, {"file"}, {"link", kLink}});
  filter_children(filter, list);
  EXPECT_EQ((std::vector<std::string>{"dir", "file", "link"}), paths(list));
  // The second pass runs on what the first one left. The link was kept while only patterns applied
  // and goes now, since its own mode is not a directory's.
  filter.only_dirs = true;
  filter_children(filter, list);
  EXPECT_EQ(std::vector<std::string>{"dir"}, paths(list));
}

// A list sorted once needs a second sort only when reversing turns its ties back; an
// unsorted one needs one whenever the sort moves anything.
TEST(SortingAgainChanges, OnlyWhenTheSecondSortIsTheListings) {
  struct Case {
    SortKey::Kind key;
    bool reverse;
    bool dirs_first;
    bool sorted;
    bool changes;
  };
  // Take "FILE10" and "file10", equal when case is ignored: sorted with `reverse` they come out
  // swapped, and sorting again swaps them back. Without `reverse` a sorted list stays put, and
  // settings that move nothing give false even for an unsorted list.
  const Case cases[] = {
      {SortKey::Name, false, false, true, false},
      {SortKey::Name, true, false, true, true},
      {SortKey::Name, false, false, false, true},
      {SortKey::Name, false, true, true, false},
      {SortKey::Unsorted, false, false, false, false},
      {SortKey::Unsorted, false, true, false, true},
      {SortKey::Unsorted, true, false, true, true},
  };
  for (const Case& c : cases) {
    SortSettings sort;
    sort.sort_field.kind = c.key;
    sort.reverse = c.reverse;
    sort.list_dirs_first = c.dirs_first;
    EXPECT_EQ(c.changes, sorting_again_changes(sort, c.sorted))
        << c.key << " reverse " << c.reverse << " dirs first " << c.dirs_first << " sorted "
        << c.sorted;
  }
}

// Keys short enough to sit in the place and longer ones, around the edge between them, read
// back whole after the places are moved about, and order by their last bytes as well.
TEST(SortPlace, KeysOfEveryLengthSurviveMovesAndOrder) {
  std::vector<std::string> keys;
  // Up to 24 bytes sit in the place and 25 is the first length with a buffer of its own; 8 and 16
  // are where the two numeric prefixes end.
  for (const std::size_t length : {0, 1, 8, 16, 23, 24, 25, 26, 40, 300}) {
    // 'b' goes in before 'a', so the sort has to turn each pair round on its last byte.
    for (const char last : {'b', 'a'}) {
      std::string key(length, 'k');
      if (length > 0) {
        // A zero byte in the middle shows that keys are handled by length and not as C strings. At
        // length 1 the next line overwrites it.
        key[length / 2] = '\0';
        key.back() = last;
      }
      keys.push_back(key);
    }
  }
  std::vector<SortPlace> places;
  for (const std::string& key : keys)
    places.emplace_back(key, key.size() % 2 == 1);
  // Moved about: assigned over each other, swapped, and grown into a larger list.
  places.front() = std::move(places.back());
  // The last place has been moved from and holds an empty key. Giving it the first key completes
  // an exchange of both ends, which the swap of `keys.front()` and `keys.back()` repeats on the
  // expected side.
  places.back() = SortPlace(keys.front(), false);
  std::swap(places[4], places[5]);
  std::swap(keys[4], keys[5]);
  std::swap(keys.front(), keys.back());
  // Growing moves each place into new storage; a long key keeps its buffer and only the address
  // travels.
  places.reserve(places.size() * 4);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(keys[i], places[i].key()) << i;
    EXPECT_EQ(keys[i].size() % 2 == 1, places[i].directory()) << i;
  }
  // The default settings sort by name without reversal or directories first, so the bytes of the
  // keys alone decide.
  SortSettings sort;
  const std::vector<std::size_t> order = sorted_order(sort, places);
  for (std::size_t i = 1; i < order.size(); ++i)
    EXPECT_LE(keys[order[i - 1]], keys[order[i]]) << i;
}

// A long list is sorted in parts on the workers and merged: the order is that of one stable
// sort, ties (equal keys) included, whatever the number of workers.
TEST(SortedOrder, InPartsOnTheWorkersAsInOneSort) {
  std::mt19937 random(7);
  std::vector<SortPlace> places;
  // 40,000 is above the 16,384 from which a pool is used: 16 parts of 2,500 each, merged in four
  // rounds.
  for (int i = 0; i < 40'000; ++i) {
    // Few distinct keys, many sharing their first sixteen bytes: ties everywhere.
    const std::string key = "same-first-sixteen-" + std::to_string(random() % 300);
    // About one key in five is empty. The place copies the bytes, so the temporary string need not
    // outlive the call.
    places.emplace_back(random() % 5 == 0 ? "" : key, random() % 7 == 0);
  }
  for (const bool reverse : {false, true}) {
    for (const bool dirs_first : {false, true}) {
      SortSettings sort;
      sort.reverse = reverse;
      sort.list_dirs_first = dirs_first;
      // Without a pool the list goes through one stable sort, which serves as the reference.
      const std::vector<std::size_t> alone = sorted_order(sort, places);
      // Even a pool of 0 threads must finish the work with the same order, as the number of parts
      // does not depend on the workers.
      for (const unsigned threads : {0u, 1u, 4u}) {
        WorkerPool pool(threads);
        EXPECT_EQ(alone, sorted_order(sort, places, &pool))
            << threads << " workers, reverse " << reverse << ", directories first " << dirs_first;
      }
    }
  }
}

}  // namespace
}  // namespace kiv::fs
