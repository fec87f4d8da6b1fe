/*
 * Checks the mount table from parsing to lazy reading. One shared list feeds the parser directly,
 * is extended with faulty lines to show that a single fault empties the result, and is written to
 * a file to test reading. A recording resolver stands in for the file system where device links
 * are tested, while the last test uses the real list of the running system.
 */
#include "fs/mounts.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/e2e.h"

namespace kiv::fs {
namespace {

// Six mounts on five mount points, since "/mnt/twice" and "/mnt/twice/" are one key. The empty,
// blank and comment lines are skipped, and the "tab" line leaves out dump and pass. A doubled
// backslash here is a single one in the list.
const char* const kList =
    "/dev/vda1 / ext4 rw,relatime 0 0\n"
    "proc /proc proc rw,nosuid 0 0\n"
    "\n"
    "   # a comment line\n"
    "tmpfs /mnt/with\\040blank tmpfs rw 0 0\n"
    "tab\\011src /mnt/tab\\134slash tmpfs rw\n"
    "first /mnt/twice ext4 rw 0 0\n"
    "  \t \n"
    "second /mnt/twice/ xfs ro 1 2\n";

TEST(MountTable, ParsesTheList) {
  const MountTable table = parse_mount_list(kList);
  EXPECT_EQ(5u, table.size());
  // Pairs the path asked for with the entry expected. The entry keeps the list's spelling of its
  // mount point, so "/mnt/twice" finds one that says "/mnt/twice/".
  const std::vector<std::pair<std::string, MountEntry>> cases = {
      {"/", {"/", "ext4", "/dev/vda1"}},
      {"/proc", {"/proc", "proc", "proc"}},
      {"/proc/", {"/proc", "proc", "proc"}},
      {"//proc", {"/proc", "proc", "proc"}},
      {"/mnt/with blank", {"/mnt/with blank", "tmpfs", "tmpfs"}},
      {"/mnt/tab\\slash", {"/mnt/tab\\slash", "tmpfs", "tab\tsrc"}},
      // The later line wins: the mount on top.
      {"/mnt/twice", {"/mnt/twice/", "xfs", "second"}},
  };
  for (const auto& [path, entry] : cases) {
    const MountEntry* found = table.find(path);
    ASSERT_TRUE(found) << path;
    EXPECT_EQ(entry, *found) << path;
  }
  // Lookups match whole mount points only: not a parent, a path below one, the escaped spelling or
  // a relative name.
  for (const char* path : {"/mnt", "/mnt/with\\040blank", "/proc/self", "proc", ""})
    EXPECT_FALSE(table.find(path)) << path;
}

// Any bad line empties the whole table.
TEST(MountTable, BadLinesEmptyTheTable) {
  const std::vector<std::string> bad = {
      "onlytwo /mnt\n",
      "a /mnt ext4\n",
      "a /mnt ext4 rw x 0\n",
      "a /mnt ext4 rw 0 -1\n",
      "a /mnt ext4 rw 0 0 extra\n",
      "a /mnt/cut\\04 ext4 rw 0 0\n",
      "a /mnt/cut\\0 ext4 rw 0 0\n",
      "a /mnt/notoctal\\089 ext4 rw 0 0\n",
      "a /mnt/big\\777 ext4 rw 0 0\n",
      "a /mnt/\xff ext4 rw 0 0\n",
      "a /mnt/\\377 ext4 rw 0 0\n",  // valid line, but the decoded path is not UTF-8
      "/dev/disk/by-uuid/missing /mnt ext4 rw 0 0\n",
  };
  for (const std::string& line : bad) {
    // The bad line comes after good ones, so an empty result shows that entries already parsed are
    // dropped. The check below confirms that the list alone still parses.
    EXPECT_TRUE(parse_mount_list(std::string(kList) + line).empty()) << line;
    EXPECT_FALSE(parse_mount_list(kList).empty());
  }
  EXPECT_TRUE(parse_mount_list("").empty());
}

TEST(MountTable, DeviceLinksAreResolved) {
  std::vector<std::string> asked;
  const MountTable table =
      parse_mount_list("/dev/disk/by-uuid/1234 /data ext4 rw 0 0\nother /x ext4 rw 0 0\n",
                       [&](const std::string& link) -> std::optional<std::string> {
                         // Records each request, to show that "other" never reaches the resolver.
                         asked.push_back(link);
                         return "/dev/sdb1";
                       });
  EXPECT_EQ(std::vector<std::string>{"/dev/disk/by-uuid/1234"}, asked);
  // Stops the test here on a miss, before the pointer is dereferenced below.
  ASSERT_TRUE(table.find("/data"));
  EXPECT_EQ("/dev/sdb1", table.find("/data")->source);
  EXPECT_EQ("other", table.find("/x")->source);
}

TEST(MountTable, ReadFromAFile) {
  e2e::TempDir dir;
  dir.write("mounts", kList);
  EXPECT_EQ(5u, read_mount_table(dir / "mounts").size());
  EXPECT_TRUE(read_mount_table(dir / "missing").empty());
  EXPECT_TRUE(read_mount_table(dir.path()).empty());  // a directory cannot be read
}

TEST(MountTable, TheSystemsTableHasTheRoot) {
  // Uses the default /proc/mounts, so this test needs a system with both / and /proc mounted.
  const LazyMountTable system;
  const MountEntry* root = system.find("/");
  ASSERT_TRUE(root);
  EXPECT_EQ("/", root->mount_point);
  EXPECT_EQ(root, system.find("/"));  // read once
  EXPECT_TRUE(system.find("/proc"));
}

}  // namespace
}  // namespace kiv::fs
