#include "fs/feature/git_status.h"

#include <random>
#include <string>

#include <gtest/gtest.h>

#include "fs/feature/git_testing.h"

namespace kiv::fs::feature {
namespace {

using testing::GitSandbox;
using testing::InDirectory;
using testing::letters;

TEST(GitStatusKinds, TheFirstBitThatAppliesWins) {
  struct Case {
    std::uint32_t word;
    GitStatusKind staged;
    GitStatusKind unstaged;
  };
  using K = GitStatusKind;
  const Case cases[] = {
      {0x0, K::NotModified, K::NotModified},
      {0x1, K::New, K::NotModified},
      {0x1F, K::New, K::NotModified},
      {0x1E, K::Modified, K::NotModified},
      {0x1C, K::Deleted, K::NotModified},
      {0x18, K::Renamed, K::NotModified},
      {0x10, K::TypeChange, K::NotModified},
      {0x180, K::NotModified, K::New},  // untracked beats modified
      {0x300, K::NotModified, K::Modified},
      {0x200, K::NotModified, K::Deleted},
      {0xC00, K::NotModified, K::Renamed},  // renamed is tested before type change
      {0x400, K::NotModified, K::TypeChange},
      {0xC000, K::NotModified, K::Ignored},  // conflicted comes last, after ignored
      {0x8000, K::NotModified, K::Conflicted},
      {0x1000, K::NotModified, K::NotModified},  // unreadable: no kind
      {0x4101, K::New, K::Modified},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.staged, index_status_kind(c.word)) << std::hex << c.word;
    EXPECT_EQ(c.unstaged, worktree_status_kind(c.word)) << std::hex << c.word;
  }
}

// The cases that show how a fold reads the list, answered alike by the plain fold and the
// index.
TEST(GitStatusIndex, AnswersTheFoldsEdgeCases) {
  const GitStatusList list = {
      {"/r/build/", 0x4000},     {"/r/src/new.c", 0x80},    {"/r/src/old.c", 0x100},
      {"/r/docs/a.log", 0x4000}, {"/r/both", 0x101},        {"/r/.git", 0x4000},
      {"/r/gone", 0x4},          {"/r/src x/y", 0x200},     {"/r/srcx", 0x8000},
      {"/r/mixed", 0x4080},      {"/r/tree//deep/./f", 0x2}};
  struct Case {
    std::string target;
    bool is_directory;
    std::string expected;
  };
  const Case cases[] = {
      {"/r/build", true, "-I"},         // the ignored directory itself
      {"/r/build/out.o", false, "-I"},  // a file inside it
      {"/r/build/deep/er", true, "-I"},
      {"/r/buildx", false, "--"},  // whole components only
      {"/r/src", true, "-N"},      // new (0x80) wins over modified (0x100)
      {"/r/src/old.c", false, "-M"},
      {"/r/docs", true, "--"},  // only ignored entries below
      {"/r/docs/a.log", false, "-I"},
      {"/r/both", false, "NM"},
      {"/r/.git", true, "-I"},
      {"/r/.git/objects/x", false, "-I"},
      {"/r/gone", false, "D-"},
      {"/r/src x", true, "-D"},
      {"/r/srcx", false, "-U"},
      {"/r/mixed/below", false, "--"},  // not ignored-only: covers nothing below it
      {"/r/mixed", false, "-N"},
      {"/r/tree/deep/f", false, "M-"},
      {"/r/tree/deep/", true, "M-"},
      {"/r", true, "NN"},
      {"/", true, "NN"},
      {"/r/src", false, "--"},  // a file question about a directory path
      {"/elsewhere", true, "--"},
  };
  const GitStatusIndex index(list);
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, letters(fold_statuses_at(list, c.target, c.is_directory))) << c.target;
    EXPECT_EQ(c.expected, letters(index.lookup(c.target, c.is_directory))) << c.target;
  }
}

// Random paths over names that sort just around "/" (" ", "-", "." below it, "0" right after
// it), written in every form a path can take, with words that are and are not ignored-only.
TEST(GitStatusIndex, AnswersWhatThePlainFoldAnswersOnRandomLists) {
  const std::string names[] = {"a", "a b", "a-", "a.b", "a0", "ab", "b", "a/", ".", "x"};
  const std::uint32_t words[] = {0x4000, 0x4000, 0x4080, 0x80, 0x100,  0x1,   0x2,
                                 0x8000, 0x200,  0x4,    0x0,  0x1100, 0xC000};
  std::mt19937 random(20240102);
  const auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  const auto random_path = [&] {
    std::string path = "/r";
    const std::size_t depth = pick(4);
    for (std::size_t i = 0; i < depth; ++i) {
      path += pick(6) == 0 ? "//" : "/";
      path += names[pick(std::size(names))];
    }
    if (pick(5) == 0)
      path += "/";
    return pick(20) == 0 ? std::string("/") : path;
  };
  for (int round = 0; round < 300; ++round) {
    GitStatusList list;
    const std::size_t size = pick(40);
    for (std::size_t i = 0; i < size; ++i)
      list.push_back({random_path(), words[pick(std::size(words))]});
    const GitStatusIndex index(list);
    for (int question = 0; question < 40; ++question) {
      const std::string target = random_path();
      const bool directory = pick(2) == 0;
      ASSERT_EQ(fold_statuses_at(list, target, directory), index.lookup(target, directory))
          << "round " << round << ", target " << target << (directory ? " (directory)" : "");
    }
  }
}

TEST(StatusLookupPath, ResolvesTheParentAndKeepsTheName) {
  GitSandbox sandbox;
  sandbox.dir().build({"real/file", "real/sub/", "linked->real", "real/link->file"});
  const std::string real = sandbox / "real";
  EXPECT_EQ(real + "/file", status_lookup_path(sandbox / "linked/file"));
  // A link answers for itself: git tracks the link, not what it points to.
  EXPECT_EQ(real + "/link", status_lookup_path(sandbox / "linked/link"));
  EXPECT_EQ(real + "/file", absolute_lookup_path(sandbox / "linked/link"));
  EXPECT_EQ(real, status_lookup_path(sandbox / "linked/sub/.."));
  EXPECT_EQ(real + "/sub", status_lookup_path(sandbox / "linked/sub/."));
  EXPECT_EQ(sandbox.root(), status_lookup_path(sandbox / "linked/.."));
  EXPECT_EQ(sandbox / "missing/dir/file", status_lookup_path(sandbox / "missing/dir/file"));
  {
    const InDirectory inside(sandbox / "linked");
    EXPECT_EQ(real + "/file", status_lookup_path("file"));
    EXPECT_EQ(real + "/link", status_lookup_path("./link"));
    EXPECT_EQ(real, status_lookup_path("."));
    EXPECT_EQ(real, absolute_lookup_path("."));
  }
}

}  // namespace
}  // namespace kiv::fs::feature
