#include "fs/dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/e2e.h"
#include "fs/testing.h"

namespace kiv::fs {
namespace {

using testing::listing_of;

// Each item as the name of its record, or "[path: error]" for an entry error.
std::vector<std::string> walk(std::shared_ptr<const DirListing> listing,
                              const DirWalkSettings& settings) {
  std::vector<std::string> items;
  DirFileIter iter(std::move(listing), settings);
  while (std::optional<DirItem> item = iter.next()) {
    if (const auto* file = std::get_if<FileEntry>(&*item))
      items.emplace_back(file->name());
    else
      items.push_back("[" + std::get<DirEntryError>(*item).path + ": " +
                      std::get<DirEntryError>(*item).error.text() + "]");
  }
  EXPECT_FALSE(iter.next()) << "a finished walk stays finished";
  return items;
}

// The order the system returns, read independently of the lister.
std::vector<std::string> system_order(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(path.c_str());
  while (const dirent* entry = ::readdir(dir)) {
    // The name is copied because the record that readdir returns may be overwritten by the next
    // call.
    const std::string name = entry->d_name;
    if (name != "." && name != "..")
      names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

// Fields that are not named keep their defaults, so none of these three settings hides git-ignored
// entries or dereferences links.
const DirWalkSettings kAll{.start = DirPhase::Dot, .show_dotfiles = true};
const DirWalkSettings kDotfiles{.show_dotfiles = true};
const DirWalkSettings kJustFiles{};

TEST(DirFileIter, DotFilters) {
  e2e::TempDir dir;
  dir.build({"b", ".hidden", "a/", "zz"});
  const auto listing = listing_of(dir.path());
  // Nothing here is sorted: a walk promises the system's own order, so the expected names must
  // come from the same directory and not from the order they were created in.
  std::vector<std::string> order = system_order(dir.path());
  const auto without_hidden = [&] {
    std::vector<std::string> names;
    for (const std::string& name : order) {
      if (name[0] != '.')
        names.push_back(name);
    }
    return names;
  };
  // The dots are added by hand because system_order leaves them out, just as a listing does.
  std::vector<std::string> with_dots = {".", ".."};
  with_dots.insert(with_dots.end(), order.begin(), order.end());
  EXPECT_EQ(with_dots, walk(listing, kAll));
  EXPECT_EQ(order, walk(listing, kDotfiles));
  EXPECT_EQ(without_hidden(), walk(listing, kJustFiles));
}

TEST(DirFileIter, EmptyDirectory) {
  e2e::TempDir dir;
  dir.mkdir("empty");
  const auto listing = listing_of(dir / "empty");
  EXPECT_TRUE(listing->empty());
  EXPECT_EQ(std::vector<std::string>{}, walk(listing, kDotfiles));
  // The dot items come from the settings and not from the listing, so they appear even when the
  // listing has no entries.
  EXPECT_EQ((std::vector<std::string>{".", ".."}), walk(listing, kAll));
}

TEST(DirFileIter, DotEntries) {
  e2e::TempDir dir;
  dir.build({"photos.d/", "photos.d/x"});
  const auto listing = listing_of(dir / "photos.d");
  DirFileIter iter(listing, kAll);
  // Taken by value because next() returns a temporary; a reference into it would dangle after this
  // statement.
  const FileEntry dot = std::get<FileEntry>(*iter.next());
  const FileEntry dotdot = std::get<FileEntry>(*iter.next());
  EXPECT_EQ(".", dot.name());
  // The extension follows the directory's real name, photos.d, although the record is displayed as
  // ".". The ".." record has none.
  EXPECT_EQ("d", dot.ext());
  EXPECT_EQ(dir / "photos.d", dot.path());
  EXPECT_EQ(dir / "photos.d", dot.absolute_path());
  EXPECT_TRUE(dot.is_dot_entry());
  EXPECT_EQ(listing, dot.parent_dir());
  EXPECT_EQ("..", dotdot.name());
  EXPECT_EQ(std::nullopt, dotdot.ext());
  // The path is only joined, while the absolute path below is resolved: photos.d/.. becomes the
  // temporary directory itself.
  EXPECT_EQ(dir / "photos.d/..", dotdot.path());
  EXPECT_EQ(dir.path(), dotdot.absolute_path());
  EXPECT_TRUE(dotdot.is_dot_entry());
  const FileEntry x = std::get<FileEntry>(*iter.next());
  EXPECT_EQ("x", x.name());
  EXPECT_FALSE(x.is_dot_entry());
  EXPECT_EQ(listing, x.parent_dir());
}

// Dot entries never take the view's dereferencing; entries do.
TEST(DirFileIter, DerefLinksGoesToEntriesOnly) {
  e2e::TempDir dir;
  dir.build({"d/", "d/f"});
  DirWalkSettings settings = kAll;
  settings.deref_links = true;
  DirFileIter iter(listing_of(dir / "d"), settings);
  // The calls consume the walk in order: ".", then "..", then f, the sole entry, so only the third
  // record may carry the setting.
  EXPECT_FALSE(std::get<FileEntry>(*iter.next()).deref_links());
  EXPECT_FALSE(std::get<FileEntry>(*iter.next()).deref_links());
  EXPECT_TRUE(std::get<FileEntry>(*iter.next()).deref_links());
}

TEST(ReadDirEntries, JoinsEntryPathsLikeTheSystem) {
  e2e::TempDir dir;
  dir.build({"d/", "d/notes.txt"});
  // A trailing slash must not be doubled: "d/" and "d" both give "d/notes.txt".
  EXPECT_EQ(std::vector<std::string>{dir / "d/notes.txt"}, listing_of(dir / "d/")->entries());
  EXPECT_EQ(std::vector<std::string>{dir / "d/notes.txt"}, listing_of(dir / "d")->entries());

  char cwd[4096];
  ASSERT_TRUE(::getcwd(cwd, sizeof cwd));
  // The working directory belongs to the whole process, so it is put back before the first check
  // on the listing. The listing can still be compared afterwards because its paths are stored
  // text.
  ASSERT_EQ(0, ::chdir((dir / "d").c_str()));
  const auto here = listing_of(".");
  ASSERT_EQ(0, ::chdir(cwd));
  // Entries are joined to the path as it was given, so "." stays relative and is not replaced by
  // its canonical form.
  EXPECT_EQ(std::vector<std::string>{"./notes.txt"}, here->entries());
  EXPECT_EQ(".", here->path);

  // The root already ends in a slash, so its entries must read "/etc" and not "//etc".
  const std::vector<std::string> root = listing_of("/")->entries();
  EXPECT_EQ(1u, std::set<std::string>(root.begin(), root.end()).count("/etc"));
}

// Thousands of names of every length: the texts grow many times over, past the size the
// allocator maps on its own, and every entry still reads back as the system gave it.
TEST(ReadDirEntries, LargeDirectoryKeepsEveryEntry) {
  e2e::TempDir dir;
  dir.build({"d/"});
  for (int i = 0; i < 3000; ++i) {
    const std::string name =
        std::to_string(i) + std::string(static_cast<std::size_t>(i % 200), 'x');
    const int fd = ::open((dir / "d/" + name).c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_LE(0, fd) << name;
    ::close(fd);
  }
  std::vector<std::string> expected;
  for (const std::string& name : system_order(dir / "d"))
    expected.push_back(dir / "d/" + name);
  const auto listing = listing_of(dir / "d");
  EXPECT_EQ(expected, listing->entries());
  ASSERT_EQ(3000u, listing->size());
  EXPECT_EQ(expected.back().substr(listing->name_offset()), listing->entry_name(2999));
}

// The canonical path of an entry comes from its directory's, once resolved; a link's is its
// own target's.
TEST(ReadDirEntries, CanonicalPathsOfEntries) {
  e2e::TempDir dir;
  dir.build({"real/", "real/f", "real/sub/", "real/up->..", "via->real"});
  const auto listing = listing_of(dir / "via");
  EXPECT_EQ(dir / "real", listing->real_path);
  // The records have paths below via, while their canonical paths must lie below real.
  DirFileIter iter(listing, kJustFiles);
  std::set<std::pair<std::string, std::string>> paths;
  while (std::optional<DirItem> item = iter.next()) {
    const FileEntry& file = std::get<FileEntry>(*item);
    // The fallback text turns an absent canonical path into a visible mismatch in the set instead
    // of an exception.
    paths.insert({std::string(file.name()), file.absolute_path().value_or("none")});
  }
  // Joining the canonical directory with the name is right for f and sub, but would give real/up
  // for the link. Its target, "..", leads from real back to the temporary directory.
  EXPECT_EQ((std::set<std::pair<std::string, std::string>>{
                {"f", dir / "real/f"}, {"sub", dir / "real/sub"}, {"up", dir.path()}}),
            paths);
}

// A walk's records view the listing's texts and work out what follows from them when asked;
// every answer must be the one that a record made from the entry's path gives.
TEST(DirFileIter, RecordsAnswerAsRecordsMadeFromThePath) {
  e2e::TempDir dir;
  dir.build({"d/", "d/plain.TXT", "d/.hidden.tar.gz", "d/sub/", "d/Makefile", "d/to-sub->sub",
             "d/to-up->..", "d/broken->missing", "d/dot.", "d/with space"});
  // These bytes are not valid UTF-8, so the comparison also covers names that cannot be treated as
  // text.
  dir.write("d/bad\xff\xfe.Md", "bytes");
  dir.write("d/ctl\x1b[1m", "");
  dir.symlink("d", "via");
  // Four spellings of one directory: plain, with a trailing slash, with a doubled slash inside,
  // and through a link. They differ in length and in where the entry names begin, so offsets
  // worked out for one spelling would be wrong for another.
  for (const std::string& path : {dir / "d", dir / "d/", dir.path() + "//d", dir / "via"}) {
    const auto listing = listing_of(path);
    DirFileIter iter(listing, kDotfiles);
    std::size_t count = 0;
    while (std::optional<DirItem> item = iter.next()) {
      const FileEntry& listed = std::get<FileEntry>(*item);
      // This record is examined by its path, independently of the walk. Without dereferencing, the
      // status is the link's own, which is why d/broken gives a record although its target does
      // not exist.
      const FileEntry made = make_file_entry(std::string(listed.path()), listing, false).value();
      SCOPED_TRACE(made.path());
      EXPECT_EQ(made.name(), listed.name());
      EXPECT_EQ(made.ext(), listed.ext());
      EXPECT_EQ(made.path(), listed.path());
      // Deliberately reads one byte past the view: a listing ends each entry with a NUL, so that
      // the path can serve as a C string without a copy.
      EXPECT_EQ('\0', listed.path().data()[listed.path().size()]);
      EXPECT_EQ(made.absolute_path(), listed.absolute_path());
      EXPECT_EQ(made.metadata().mode, listed.metadata().mode);
      EXPECT_EQ(made.metadata().inode, listed.metadata().inode);
      EXPECT_EQ(made.metadata().size, listed.metadata().size);
      EXPECT_EQ(made.parent_dir(), listed.parent_dir());
      EXPECT_EQ(made.resolves_to_directory(), listed.resolves_to_directory());
      EXPECT_FALSE(listed.is_dot_entry());
      // A directory opened from the listing knows its canonical path without resolving it.
      if (listed.resolves_to_directory()) {
        // The left side resolves the path from scratch; the right side is what the record hands
        // on. The links to-sub and to-up count as directories here too, and must give their
        // targets' canonical paths, not their own joined ones.
        EXPECT_EQ(listing_of(std::string(listed.path()))->real_path,
                  listed.to_dir().value()->real_path);
      }
      // Copies view the same texts, which stay with the listing.
      const FileEntry copy = listed;
      EXPECT_EQ(made.name(), copy.name());
      EXPECT_EQ(made.path(), copy.path());
      ++count;
    }
    // Nothing is filtered out by these settings, so a lower count would mean that the walk lost
    // entries.
    EXPECT_EQ(listing->size(), count);
  }
}

// The lookup of an entry by its path, which the file-type colours ask for each compiled file.
TEST(DirectoryIsEmpty, OnlyAReadableDirectoryWithoutEntries) {
  e2e::TempDir tmp;
  tmp.build({"empty/", "dots/.hidden", "full/f", "plain.txt"});
  EXPECT_TRUE(directory_is_empty(tmp / "empty"));
  // A hidden file still counts as an entry; only "." and ".." do not.
  EXPECT_FALSE(directory_is_empty(tmp / "dots"));
  EXPECT_FALSE(directory_is_empty(tmp / "full"));
  // There is no error to return here: a missing path and a plain file simply answer false.
  EXPECT_FALSE(directory_is_empty(tmp / "missing"));
  EXPECT_FALSE(directory_is_empty(tmp / "plain.txt"));
  // A directory that cannot be read is never taken for an empty one.
  tmp.chmod("empty", 0300);
  const std::string path = tmp / "empty";
  // Mode 0300 gives other users no access, so the unprivileged user cannot read the directory.
  // Root could, and would find it empty.
  EXPECT_EQ("not empty", testing::run_as(e2e::User::nobody(), [&] {
              return std::string(directory_is_empty(path) ? "empty" : "not empty");
            }));
}

TEST(DirListing, Contains) {
  e2e::TempDir dir;
  dir.build({"d/", "d/a.c", "d/b", "d/sub/"});
  for (const std::string& path : {dir / "d", dir / "d/"}) {
    const auto listing = listing_of(path);
    for (const char* name : {"a.c", "b", "sub"})
      EXPECT_TRUE(listing->contains(dir / "d/" + name)) << name;
    // Near misses, one by one: the start of a name, a name with a byte too many, an empty name,
    // the directory itself, a doubled slash, another directory and a bare name. The test is on
    // bytes, so "d//b" is refused although the system would find the same file.
    for (const std::string& other : {dir / "d/a", dir / "d/a.cc", dir / "d/", dir / "d",
                                     dir / "d//b", dir / "e/b", std::string("b")})
      EXPECT_FALSE(listing->contains(other)) << other;
  }
}

// An entry whose joined path is longer than the system takes is refused as it would be when
// examined by its path, although the directory itself, held open, could answer.
// Paths the system refuses whole (PATH_MAX bytes or more), as a deep enough tree has: the
// directory is opened and its entries examined part by part, as for any other path.
TEST(DirFileIter, PathsOfAnyLength) {
  e2e::TempDir dir;
  std::string deep = dir.path();
  const std::string part(200, 'p');
  // An O_PATH descriptor is enough to anchor mkdirat and openat. Each level is made relative to
  // the one above, since the full path soon becomes too long to pass in one call.
  int at = ::open(deep.c_str(), O_PATH | O_DIRECTORY);
  ASSERT_GE(at, 0);
  // Each round adds 201 bytes, a slash and 200 letters. With a PATH_MAX of 4096 the goal is 8192
  // bytes, reached after at most 41 levels.
  while (deep.size() < 2 * PATH_MAX) {
    ASSERT_EQ(0, ::mkdirat(at, part.c_str(), 0755));
    const int next = ::openat(at, part.c_str(), O_PATH | O_DIRECTORY);
    ::close(at);
    ASSERT_GE(next, 0);
    at = next;
    deep += "/" + part;
  }
  const int file = ::openat(at, "f", O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(file, 0);
  // The five bytes give f a recognisable size, so the later checks can tell that its own status
  // was read.
  ASSERT_EQ(5, ::write(file, "12345", 5));
  ::close(file);
  ::close(at);

  const auto listing = listing_of(deep);
  EXPECT_EQ(std::vector<std::string>{deep + "/f"}, listing->entries());
  DirFileIter iter(listing, kAll);
  std::vector<std::string> names;
  while (std::optional<DirItem> item = iter.next()) {
    const auto* entry = std::get_if<FileEntry>(&*item);
    ASSERT_NE(nullptr, entry) << std::get<DirEntryError>(*item).error.text();
    names.emplace_back(entry->name());
    if (entry->name() == "f")
      EXPECT_EQ(5u, entry->metadata().size);
    else
      EXPECT_TRUE(entry->metadata().is_directory());
  }
  EXPECT_EQ((std::vector<std::string>{".", "..", "f"}), names);
  // The same length is tried without a listing, through read_metadata alone.
  const IoResult<Metadata> by_path = read_metadata(deep + "/f", Follow::NoFinalLink);
  ASSERT_TRUE(by_path) << by_path.error().text();
  EXPECT_EQ(5u, by_path.value().size);
  EXPECT_TRUE(read_metadata(deep + "/", Follow::FinalLink).value().is_directory());
  // The code must be ENOENT: ENAMETOOLONG would mean that the path had been handed to the system
  // whole.
  EXPECT_EQ(ENOENT, read_metadata(deep + "/missing", Follow::NoFinalLink).error().os_code());
  EXPECT_FALSE(directory_is_empty(deep));
}

TEST(ReadDirEntries, Failures) {
  e2e::TempDir dir;
  dir.write("file");
  IoResult<std::shared_ptr<const DirListing>> missing = read_dir_entries(dir / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(ENOENT, missing.error().os_code());
  IoResult<std::shared_ptr<const DirListing>> not_dir = read_dir_entries(dir / "file");
  ASSERT_FALSE(not_dir);
  // ENOTDIR shows that a plain file is reported as an error and does not pass for an empty
  // directory.
  EXPECT_EQ(ENOTDIR, not_dir.error().os_code());
}

// Entries that vanish after the directory was read give errors with their paths; the walk
// goes on. A vanished directory gives its "." error under the name ".".
TEST(DirFileIter, VanishedEntries) {
  e2e::TempDir dir;
  dir.build({"d/", "d/a", "d/b", "d/c"});
  const auto listing = listing_of(dir / "d");
  // Removed after the listing was read, so the listing still names d/b and the walk must find out
  // for itself.
  ASSERT_EQ(0, ::unlink((dir / "d/b").c_str()));
  std::vector<std::string> expected;
  for (const std::string& path : listing->entries()) {
    // The names are one letter long, so the last byte of a joined path is the name: ".../d/a"
    // gives "a".
    expected.push_back(path == dir / "d/b"
                           ? "[" + path + ": No such file or directory (os error 2)]"
                           : path.substr(path.size() - 1));
  }
  EXPECT_EQ(expected, walk(listing, kJustFiles));

  // rmdir takes only an empty directory, so the remaining two files go first.
  for (const char* name : {"a", "c"})
    ASSERT_EQ(0, ::unlink((dir / "d/" + name).c_str()));
  ASSERT_EQ(0, ::rmdir((dir / "d").c_str()));
  const std::vector<std::string> items = walk(listing, kAll);
  // Two dot items and the three entries of the old listing: a failed item takes its place in the
  // walk and does not end it.
  ASSERT_EQ(5u, items.size());
  EXPECT_EQ("[.: No such file or directory (os error 2)]", items[0]);
  // The "/" operator binds tighter than "+", so the error text is part of the string joined to the
  // directory. Unlike ".", the ".." item reports its joined path.
  EXPECT_EQ("[" + dir / "d/..: No such file or directory (os error 2)]", items[1]);
}

// Ignores the paths it is given; notes which directories and names it was asked about.
class FakeGitIgnore : public GitIgnoreCheck {
 public:
  explicit FakeGitIgnore(std::set<std::string> ignored) : ignored_(std::move(ignored)) {}

  std::unique_ptr<const GitIgnoredEntries> entries_of(const DirListing& listing) const override {
    directories.push_back(listing.path);
    return std::make_unique<Entries>(*this, listing.path);
  }

  // Both logs are mutable because the interface asks its questions through const methods. They
  // have no lock, so this fake suits walks on one thread only.
  mutable std::vector<std::string> directories;
  mutable std::vector<std::string> asked;

 private:
  class Entries : public GitIgnoredEntries {
   public:
    Entries(const FakeGitIgnore& owner, std::string dir) : owner_(owner), dir_(std::move(dir)) {}
    bool is_ignored(std::string_view name) const override {
      // A plain join with one slash, which matches the ignored paths only when the listing's path
      // has no trailing slash.
      const std::string path = dir_ + "/" + std::string(name);
      owner_.asked.push_back(path);
      return owner_.ignored_.count(path) > 0;
    }

   private:
    // A reference, so the fake must outlive the answers it gives out.
    const FakeGitIgnore& owner_;
    std::string dir_;
  };

  std::set<std::string> ignored_;
};

// Ignored entries are never examined: one that has vanished gives no error either. Hidden
// entries are not even asked about, and the dot entries are never put to the test.
TEST(DirFileIter, GitIgnoredEntriesAreSkipped) {
  e2e::TempDir dir;
  dir.build({"d/", "d/kept", "d/ignored", "d/gone", "d/.hidden"});
  const auto listing = listing_of(dir / "d");
  ASSERT_EQ(0, ::unlink((dir / "d/gone").c_str()));
  FakeGitIgnore git({dir / "d/ignored", dir / "d/gone"});

  // Starting at "." while hiding dot files shows that the two settings are independent: "." and
  // ".." appear and .hidden does not.
  DirWalkSettings settings = kAll;
  settings.show_dotfiles = false;
  settings.hide_git_ignored = true;
  settings.git_cache = &git;
  EXPECT_EQ((std::vector<std::string>{".", "..", "kept"}), walk(listing, settings));
  // The three are kept, ignored and gone. A fourth would mean that .hidden or a dot entry had been
  // asked about.
  EXPECT_EQ(3u, git.asked.size());
  EXPECT_EQ(std::vector<std::string>{dir / "d"}, git.directories)
      << "the directory is asked about once, for all its entries";

  settings.hide_git_ignored = false;
  std::vector<std::string> all = walk(listing, settings);
  EXPECT_EQ(5u, all.size());  // ., .., kept, ignored and the error for gone

  settings.hide_git_ignored = true;
  settings.git_cache = nullptr;  // without a cache nothing counts as ignored
  EXPECT_EQ(5u, walk(listing, settings).size());
}

// Root passes every permission check, so these run as an unprivileged user.
TEST(DirectoryPermissions, ReadWithoutSearchAndSearchWithoutRead) {
  e2e::TempDir dir;
  dir.build({"no-x/", "no-x/a", "no-x/.h", "no-r/", "no-r/a"});
  // With 0644 other users may read the names but not look anything up; with 0311 they may look up
  // a known name but not read the list.
  dir.chmod("no-x", 0644);
  dir.chmod("no-r", 0311);
  const std::string no_x = dir / "no-x";
  const std::string no_r = dir / "no-r";
  const std::string result = testing::run_as(e2e::User::nobody(), [&] {
    std::string out;
    IoResult<std::shared_ptr<const DirListing>> listing = read_dir_entries(no_x);
    if (!listing)
      return "no-x: " + listing.error().text();
    // Leaving out .h keeps the output to a single line, so the expected text does not depend on
    // the order of the entries.
    for (const std::string& item : walk(listing.value(), kJustFiles))
      out += item + "\n";
    IoResult<std::shared_ptr<const DirListing>> unreadable = read_dir_entries(no_r);
    out += unreadable ? "no-r read" : "no-r: " + unreadable.error().text();
    // Examining a file by its path needs only search permission on the directory, so this succeeds
    // where the listing failed.
    IoResult<FileEntry> inside = make_file_entry(no_r + "/a", nullptr, false);
    out += inside ? std::string(", no-r/a examined") : ", no-r/a: " + inside.error().text();
    return out;
  });
  EXPECT_EQ("[" + no_x + "/a: Permission denied (os error 13)]\n" +
                "no-r: Permission denied (os error 13), no-r/a examined",
            result);
}

}  // namespace
}  // namespace kiv::fs
