/*
 * These tests build files, links, pipes, sockets and device nodes in temporary directories and
 * compare the records made from them with known values. Most records come from `entry_of`, whose
 * optional second argument asks for a record that reads through links; one test walks a directory
 * listing instead, and one calls `make_file_entry` directly to see its error. The two `describe`
 * overloads turn sizes and link results into short strings, so that a table row can state them.
 * Several tests need root, because they change owners, create device nodes or expect new files to
 * belong to user 0.
 */
#include "fs/file.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/e2e.h"
#include "fs/dir.h"
#include "fs/testing.h"

namespace kiv::fs {
namespace {

using testing::entry_of;

// A byte count and a device pair share one text column this way: 5000 bytes gives "5000", major 1
// with minor 3 gives "1,3".
std::string describe(const FileSize& size) {
  switch (size.kind) {
    case FileSize::Kind::NoSize:
      return "none";
    case FileSize::Kind::Bytes:
      return std::to_string(size.bytes);
    case FileSize::Kind::DeviceIds:
      return std::to_string(size.major) + "," + std::to_string(size.minor);
  }
  // Reached only when `kind` holds none of the enumerators. Without a default label, the compiler
  // can warn about a new enumerator that has no case.
  return "?";
}

const char* describe(LinkTarget::Kind kind) {
  switch (kind) {
    case LinkTarget::Kind::Ok:
      return "ok";
    case LinkTarget::Kind::Broken:
      return "broken";
    case LinkTarget::Kind::Err:
      return "err";
  }
  return "?";
}

// GoogleTest constructs a new fixture for each test, so every test starts with its own directory
// and cannot see another's changes.
class FileKinds : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.write("file.txt", std::string(5000, 'x'));
    dir.mkdir("dir.d");
    dir.symlink("file.txt", "link-file");
    dir.symlink("dir.d", "link-dir");
    // Two links lead to the directory here, "chain" to "link-dir" to "dir.d", which tells
    // following one link apart from following all of them.
    dir.symlink("link-dir", "chain");
    dir.symlink("missing", "broken");
    // The two links name each other, so resolving either never reaches a file and the system gives
    // up with an error.
    dir.symlink("loop-b", "loop-a");
    dir.symlink("loop-a", "loop-b");
    dir.mkfifo("fifo");
    testing::make_socket(dir / "sock");
  }
  e2e::TempDir dir;
};

// Each row is read twice, once as the entry itself and once through links. Expected ranks are 0
// for a directory, 1 for a regular file, 2 for a link, 3 for a pipe, 4 for a socket and 5 for a
// character device.
TEST_F(FileKinds, SizeTypeAndLinks) {
  struct Case {
    std::string path;
    int rank;
    // The size from a record that does not dereference. For a link that resolves it is still the
    // target's, 5000 for "link-file" and not the 8 bytes of its text. A link that cannot be
    // resolved shows its own length, 7 for "missing" and 6 for "loop-b".
    std::string size;
    // With dereferencing there is no falling back to the link's own length, so a broken link or a
    // loop has no size.
    std::string deref_size;
    bool is_directory;
    std::string link;  // what follow_link gives
  };
  const std::vector<Case> cases = {
      {dir / "file.txt", 1, "5000", "5000", false, "err"},
      {dir / "dir.d", 0, "none", "none", true, "err"},
      {dir / "link-file", 2, "5000", "5000", false, "ok"},
      {dir / "link-dir", 2, "none", "none", true, "ok"},
      {dir / "chain", 2, "none", "none", true, "ok"},
      {dir / "broken", 2, "7", "none", false, "broken"},
      {dir / "loop-a", 2, "6", "none", false, "broken"},
      {dir / "fifo", 3, "0", "0", false, "err"},
      {dir / "sock", 4, "0", "0", false, "err"},
      {"/dev/null", 5, "1,3", "1,3", false, "err"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const FileEntry plain = entry_of(c.path);
    const FileEntry deref = entry_of(c.path, true);
    // The rank uses the entry's own mode, so a link to a directory ranks 2 as a link although
    // `resolves_to_directory` is true for it.
    EXPECT_EQ(c.rank, type_sort_rank(plain.metadata().mode));
    EXPECT_EQ(c.size, describe(plain.size_or_device()));
    EXPECT_EQ(c.deref_size, describe(deref.size_or_device()));
    EXPECT_EQ(c.is_directory, plain.resolves_to_directory());
    EXPECT_EQ(c.link, describe(plain.follow_link().kind()));
  }
}

// Covers what a followed link hands back: the text of a broken link, a record for a working one,
// and the system error for something that is no link.
TEST_F(FileKinds, LinkTargetRecords) {
  const LinkTarget broken = entry_of(dir / "broken").follow_link();
  ASSERT_EQ(LinkTarget::Kind::Broken, broken.kind());
  EXPECT_EQ("missing", broken.link_text());

  // The target's path and name are the text of the first link, "link-dir", while its metadata
  // already describes "dir.d" at the end of the chain.
  const LinkTarget target = entry_of(dir / "chain", true).follow_link();
  ASSERT_TRUE(target.is_ok());
  EXPECT_EQ("link-dir", target.target().path());
  EXPECT_EQ("link-dir", target.target().name());
  EXPECT_EQ(dir / "link-dir", target.target().absolute_path());
  EXPECT_TRUE(target.target().metadata().is_directory());  // read through every link
  EXPECT_TRUE(target.target().deref_links());
  EXPECT_FALSE(target.target().parent_dir());

  const LinkTarget chain = entry_of(dir / "chain").resolve_link_chain();
  ASSERT_TRUE(chain.is_ok());
  EXPECT_EQ("link-dir", chain.target().path());

  EXPECT_EQ(LinkTarget::Kind::Broken, entry_of(dir / "loop-a").resolve_link_chain().kind());
  // EINVAL is what readlink reports for a file that is not a symbolic link.
  const LinkTarget not_a_link = entry_of(dir / "file.txt").follow_link();
  ASSERT_EQ(LinkTarget::Kind::Err, not_a_link.kind());
  EXPECT_EQ(EINVAL, not_a_link.error().os_code());
}

// A relative link text is read from the directory the link is in, whether the record came
// from a directory listing or from a path argument.
TEST(FileEntry, RelativeLinkIsFollowedFromItsDirectory) {
  e2e::TempDir dir;
  // File "t" holds the six bytes of "target", which is the size expected at the end of the test.
  dir.build({"t=target", "d/", "d/rel->../t"});
  IoResult<std::shared_ptr<const DirListing>> listing = read_dir_entries(dir / "d");
  ASSERT_TRUE(listing);
  DirFileIter walk(listing.value(), {});
  std::optional<DirItem> item = walk.next();
  // Checked before `std::get`, which would throw if the item held another alternative.
  ASSERT_TRUE(item && std::holds_alternative<FileEntry>(*item));
  // A reference into `item`, so `item` must not be reassigned or advanced while it is in use.
  const FileEntry& from_listing = std::get<FileEntry>(*item);

  for (const FileEntry& link : {from_listing, entry_of(dir / "d/rel")}) {
    const LinkTarget target = link.follow_link();
    ASSERT_TRUE(target.is_ok());
    EXPECT_EQ("../t", target.target().path());
    EXPECT_EQ("t", target.target().name());
    EXPECT_EQ(std::nullopt, target.target().ext());
    // The link's directory and its text are joined without folding "..", unlike the canonical
    // paths of ordinary arguments.
    EXPECT_EQ(dir / "d/../t", target.target().absolute_path());
    EXPECT_EQ(6u, target.target().metadata().size);
  }
}

// Link and target get different owners, modes and times, so each expectation shows which of the
// two files was read.
TEST(FileEntry, DerefLinksChoosesTheTargetsOwnerTimesAndPermissions) {
  e2e::TempDir dir;
  dir.write("target", "abc", 0640);
  dir.symlink("target", "link");
  dir.symlink("missing", "broken");
  const e2e::User nobody = e2e::User::nobody();
  ASSERT_EQ(0, ::chown((dir / "target").c_str(), nobody.uid, nobody.gid));
  dir.set_times("target", 1'000'000'000, 5);
  // This has to stamp the link itself. If it went through to the target, it would overwrite the
  // times set just before, and the dereferenced checks would fail.
  dir.set_times("link", 2'000'000'000, 7);

  const FileEntry own = entry_of(dir / "link");
  const FileEntry deref = entry_of(dir / "link", true);
  EXPECT_EQ(0u, own.effective_uid());
  EXPECT_EQ(0u, own.effective_gid());
  EXPECT_EQ(nobody.uid, deref.effective_uid());
  EXPECT_EQ(nobody.gid, deref.effective_gid());
  // Linux gives symbolic links mode 0777, so this value differs from the target's 0640.
  EXPECT_EQ(PermissionFlags::of_mode(0777), own.permission_bits());
  EXPECT_EQ(PermissionFlags::of_mode(0640), deref.permission_bits());
  const auto at = [](std::int64_t s, std::uint32_t ns) {
    return FileTime{std::chrono::sys_seconds{std::chrono::seconds{s}}, ns};
  };
  EXPECT_EQ(at(2'000'000'000, 7), own.time_modified());
  EXPECT_EQ(at(2'000'000'000, 7), own.time_accessed());
  EXPECT_EQ(at(1'000'000'000, 5), deref.time_modified());
  EXPECT_EQ(at(1'000'000'000, 5), deref.time_accessed());

  // Dereferencing a link without a target yields no value for these fields and does not fall back
  // to the link's own. The last check shows that the plain record still has an owner.
  const FileEntry broken = entry_of(dir / "broken", true);
  EXPECT_EQ(std::nullopt, broken.effective_uid());
  EXPECT_EQ(std::nullopt, broken.effective_gid());
  EXPECT_EQ(std::nullopt, broken.permission_bits());
  EXPECT_EQ(std::nullopt, broken.time_modified());
  EXPECT_EQ(std::nullopt, broken.time_changed());
  EXPECT_EQ(std::nullopt, broken.time_created());
  EXPECT_EQ(0u, entry_of(dir / "broken").effective_uid());
}

TEST(FileEntry, PermissionBitsIncludeTheSpecialBits) {
  e2e::TempDir dir;
  // The flags run read, write, execute for user, group and others, then sticky, setgid and setuid.
  // For 04755 that is 7 = all three, 5 = read and execute twice, and only the last flag set for
  // the leading 4.
  const std::vector<std::pair<mode_t, PermissionFlags>> cases = {
      {04755, {true, true, true, true, false, true, true, false, true, false, false, true}},
      {02710, {true, true, true, false, false, true, false, false, false, false, true, false}},
      {01777, {true, true, true, true, true, true, true, true, true, true, false, false}},
      {0000, {}},
      {0421, {true, false, false, false, true, false, false, false, true, false, false, false}},
  };
  for (const auto& [mode, flags] : cases) {
    dir.write("f");
    // Set separately because chmod is not subject to the umask, which could clear bits of a mode
    // given at creation.
    dir.chmod("f", mode);
    EXPECT_EQ(flags, entry_of(dir / "f").permission_bits()) << std::oct << mode;
  }
}

// The full major and minor numbers: devices that share the low bytes stay apart.
TEST(FileEntry, DeviceNumbersAreTheFullMajorAndMinor) {
  e2e::TempDir dir;
  // 300 and 259 do not fit in eight bits. Cut to the low byte, 259 would become 3 and "259,1"
  // would look the same as "3,1". The last pair is the largest that 12 major and 20 minor bits can
  // hold.
  const std::vector<std::tuple<unsigned, unsigned, std::string>> cases = {
      {136, 300, "136,300"}, {259, 1, "259,1"}, {3, 1, "3,1"}, {4095, 1048575, "4095,1048575"}};
  for (const auto& [major_number, minor_number, shown] : cases) {
    const std::string path = dir / ("dev-" + shown);
    // No driver has to exist for these numbers, since the node is only examined and not opened.
    ASSERT_EQ(0, ::mknod(path.c_str(), S_IFCHR | 0600, makedev(major_number, minor_number)));
    EXPECT_EQ(shown, describe(entry_of(path).size_or_device()));
  }
  ASSERT_EQ(0, ::mknod((dir / "block").c_str(), S_IFBLK | 0600, makedev(8, 0)));
  const FileEntry block = entry_of(dir / "block");
  EXPECT_EQ("8,0", describe(block.size_or_device()));
  EXPECT_EQ(6, type_sort_rank(block.metadata().mode));
}

// The byte 0xFF is not valid UTF-8, so the name shows U+FFFD (EF BF BD) in its place while the
// path keeps the raw byte and can still reach the file. Extensions come out in lower case, and
// ".hidden" counts as having the extension "hidden".
TEST(FileEntry, NamesAreTextPathsStayBytes) {
  e2e::TempDir dir;
  const std::vector<std::tuple<std::string, std::string, std::optional<std::string>>> cases = {
      {"with space.Txt", "with space.Txt", "txt"},
      {"ctl\t\x1b[31m.x", "ctl\t\x1b[31m.x", "x"},
      {"bad\xff.TXT", "bad\xef\xbf\xbd.TXT", "txt"},
      {".hidden", ".hidden", "hidden"},
  };
  for (const auto& [raw, name, ext] : cases) {
    dir.write(raw);
    const FileEntry file = entry_of(dir / raw);
    EXPECT_EQ(name, file.name());
    EXPECT_EQ(ext, file.ext());
    EXPECT_EQ(dir / raw, file.path());
    EXPECT_EQ(dir / raw, file.absolute_path());
  }
}

// A "." given as an argument is an ordinary record and not a dot entry, and its dot does not start
// an extension.
TEST(FileEntry, RootAndDotArguments) {
  const FileEntry root = entry_of("/");
  EXPECT_EQ("/", root.name());
  EXPECT_EQ(std::nullopt, root.ext());
  EXPECT_EQ("/", root.absolute_path());
  EXPECT_FALSE(root.is_dot_entry());
  const FileEntry dot = entry_of(".");
  EXPECT_EQ(".", dot.name());
  EXPECT_EQ(std::nullopt, dot.ext());
  EXPECT_FALSE(dot.is_dot_entry());
  char cwd[4096];
  // getcwd returns a path free of symbolic links, so it can be compared with the canonical path of
  // ".".
  ASSERT_TRUE(::getcwd(cwd, sizeof cwd));
  EXPECT_EQ(std::string(cwd), dot.absolute_path());
}

TEST(FileEntry, MissingFileIsAnError) {
  e2e::TempDir dir;
  IoResult<FileEntry> file = make_file_entry(dir / "nothing", nullptr, false);
  ASSERT_FALSE(file);
  EXPECT_EQ(ENOENT, file.error().os_code());
  EXPECT_EQ("No such file or directory (os error 2)", file.error().text());
}

// Links in the middle of a path are resolved as well as a final one. The comparisons hold only if
// the temporary directory's own path contains no links.
TEST(FileEntry, CanonicalPathOfALinkIsItsTarget) {
  e2e::TempDir dir;
  dir.build({"real/", "real/f", "via->real"});
  EXPECT_EQ(dir / "real", entry_of(dir / "via").absolute_path());
  EXPECT_EQ(dir / "real/f", entry_of(dir / "via/f").absolute_path());
  EXPECT_EQ(dir / "real/f", entry_of(dir / "via/../real/./f").absolute_path());
  dir.symlink("nowhere", "dangling");
  // Canonicalizing needs an existing target, so a dangling link has no absolute path.
  EXPECT_EQ(std::nullopt, entry_of(dir / "dangling").absolute_path());
}

TEST(FileEntry, TimesOutsideTheCalendarAreNone) {
  using std::chrono::seconds;
  using std::chrono::sys_days;
  // Days since the epoch times 86400 gives midnight, the first second of the smallest year.
  const std::int64_t first =
      sys_days{std::chrono::year::min() / 1 / 1}.time_since_epoch().count() * 86400LL;
  // One day past the last date, less one second, is 23:59:59 on that date.
  const std::int64_t last =
      (sys_days{std::chrono::year::max() / 12 / 31}.time_since_epoch().count() + 1) * 86400LL - 1;
  // Nanoseconds count forward from the second, so {-1, 999'999'999} lies one nanosecond before the
  // epoch and is valid. A full 1'000'000'000 is rejected even at second 0.
  const std::vector<std::pair<Timestamp, bool>> cases = {
      {{0, 0}, true},          {{-1, 999'999'999}, true},   {{first, 0}, true},
      {{first - 1, 0}, false}, {{last, 999'999'999}, true}, {{last + 1, 0}, false},
      {{INT64_MAX, 0}, false}, {{0, 1'000'000'000}, false},
  };
  for (const auto& [stamp, exists] : cases)
    EXPECT_EQ(exists, FileTime::from(stamp).has_value()) << stamp.seconds;
}

}  // namespace
}  // namespace kiv::fs
