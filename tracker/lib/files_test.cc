#include "lib/files.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "e2e/e2e.h"
#include "pelto_e2e.h"

namespace pelto {
namespace {

mode_t Mode(const std::string& path) {
  struct stat st;
  ::lstat(path.c_str(), &st);
  return st.st_mode;
}

TEST(Files, ReadsAFileOrSaysItIsMissing) {
  e2e::TempDir dir;
  dir.write("data.json", "content");
  EXPECT_EQ(**ReadFileIfExists(dir / "data.json"), "content");
  EXPECT_EQ(*ReadFileIfExists(dir / "absent"), std::nullopt);
  EXPECT_EQ(ReadFileIfExists(dir / "data.json/below").error().message,
            "stat " + dir / "data.json/below" + ": Not a directory");
  EXPECT_EQ(ReadFileIfExists(dir.path()).error().message,
            "read " + dir.path() + ": Is a directory");
}

TEST(Files, ReplacingKeepsModeAndLeavesNothingBeside) {
  e2e::TempDir dir;
  dir.write("data.json", "old", 0640);
  ASSERT_TRUE(ReplaceFile(dir / "data.json", "new content").ok());
  EXPECT_EQ(dir.read("data.json"), "new content");
  EXPECT_EQ(Mode(dir / "data.json") & 07777, 0640u);
  EXPECT_EQ(pelto_test::Entries(dir.path()), std::vector<std::string>{"data.json"});
}

TEST(Files, ANewFileGetsTheModeTheMaskAllows) {
  e2e::TempDir dir;
  mode_t old = ::umask(027);
  Result<void> r = ReplaceFile(dir / "fresh.json", "x");
  ::umask(old);
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(Mode(dir / "fresh.json") & 07777, 0640u);
}

TEST(Files, ASymbolicLinkIsFollowed) {
  e2e::TempDir dir;
  dir.write("real/data.json", "old");
  dir.symlink("real/data.json", "link.json");
  ASSERT_TRUE(ReplaceFile(dir / "link.json", "new").ok());
  EXPECT_TRUE(S_ISLNK(Mode(dir / "link.json")));
  EXPECT_EQ(dir.read("real/data.json"), "new");
  EXPECT_EQ(pelto_test::Entries(dir / "real"), std::vector<std::string>{"data.json"});
}

TEST(Files, AFailedReplacementLeavesTheOldFile) {
  e2e::TempDir dir;
  dir.write("data.json", "old");
  EXPECT_EQ(ReplaceFile(dir / "missing/data.json", "new").error().message,
            "create a file beside " + dir / "missing/data.json" + ": No such file or directory");
  // A directory in the way of the rename.
  dir.mkdir("taken");
  Result<void> r = ReplaceFile(dir / "taken", "new");
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(pelto_test::Entries(dir.path()), (std::vector<std::string>{"data.json", "taken"}));
  EXPECT_EQ(dir.read("data.json"), "old");
}

}  // namespace
}  // namespace pelto
