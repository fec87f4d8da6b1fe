// The status list collected in parts, each over its own top-level names on a handle of its
// own, against one whole query: on every kind of change, on names that patterns would
// misread, on paths only the index or only HEAD still holds, and on random repositories;
// and the work trees that are asked whole instead.
#include <git2.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fs/feature/git.h"
#include "fs/feature/git_testing.h"
#include "fs/path.h"

namespace kiv::fs::feature {
namespace {

using testing::GitSandbox;
using testing::kGitWait;

// One line per entry, the path and then the word in decimal, in list order: two lists give equal
// text only when their entries also come in the same order, and a failure prints both in full.
std::string describe(const GitStatusList& list) {
  std::string text;
  for (const GitStatusEntry& entry : list)
    text += entry.path + " " + std::to_string(entry.word) + "\n";
  return text;
}

// One query over the whole work tree with libgit2's default options, in its order: each
// entry's path (the old file's of the head-to-index delta, else of the index-to-workdir
// delta) joined to `workdir`, and its kept bits, as the parts give them.
std::optional<GitStatusList> whole_query(git_repository* repository, const std::string& workdir) {
  git_status_list* list = nullptr;
  if (git_status_list_new(&list, repository, nullptr) < 0)
    return std::nullopt;
  GitStatusList statuses;
  for (std::size_t i = 0; i < git_status_list_entrycount(list); ++i) {
    const git_status_entry* entry = git_status_byindex(list, i);
    const git_diff_delta* delta =
        entry->head_to_index ? entry->head_to_index : entry->index_to_workdir;
    if (delta && delta->old_file.path) {
      statuses.push_back({join_path(workdir, delta->old_file.path),
                          static_cast<std::uint32_t>(entry->status) & kGitStatusMask});
    }
  }
  git_status_list_free(list);
  return statuses;
}

// The whole query, and the parts for several counts, on the repository at `rel`.
void expect_parts_equal_whole(const GitSandbox& sandbox, const std::string& rel) {
  git_repository* raw = nullptr;
  ASSERT_EQ(0, git_repository_open(&raw, (sandbox / rel).c_str())) << rel;
  const GitRepositoryHandle repository(raw);
  const std::string workdir = git_repository_workdir(raw);
  std::optional<GitStatusList> whole = whole_query(raw, workdir);
  ASSERT_TRUE(whole) << rel;
  GitStatusList sorted = *whole;
  std::sort(sorted.begin(), sorted.end(),
            [](const GitStatusEntry& a, const GitStatusEntry& b) { return a.path < b.path; });
  for (const unsigned parts : {2u, 3u, 7u, 64u}) {
    const std::optional<GitStatusList> merged =
        collect_statuses_in_parts(raw, workdir, parts, /*split_from=*/0, kGitWait, nullptr);
    ASSERT_TRUE(merged) << rel << ", " << parts << " parts";
    EXPECT_EQ(describe(sorted), describe(*merged)) << rel << ", " << parts << " parts";
  }
}

TEST(GitStatusParts, AnswerAsOneWholeQuery) {
  GitSandbox sandbox;
  // Each text is a path, "=" and the content. "/only-root" is anchored, so it ignores the file at
  // the top but not `sub/only-root`. The names a, a.b and a-b are close on purpose: as full paths
  // "a-b/y" sorts before "a.b", and that before "a/x", because "-" and "." come before "/".
  const std::string_view committed[] = {".gitignore=*.log\nbuild/\n/only-root\n",
                                        "clean=1\n",
                                        "modified=1\n",
                                        "staged=1\n",
                                        "deleted=1\n",
                                        "removed=1\n",
                                        "moved=1\n",
                                        "typechange=1\n",
                                        "file-to-dir=1\n",
                                        "dir-to-file/x=1\n",
                                        "gone/a=1\n",
                                        "gone/b=1\n",
                                        "a/x=1\n",
                                        "a.b=1\n",
                                        "a-b/y=1\n",
                                        "with space=1\n",
                                        "ünï=1\n",
                                        "deep/er/est=1\n",
                                        "deep/f*/[x]=1\n"};
  sandbox.init_repo("repo",
                    std::vector<std::string_view>(std::begin(committed), std::end(committed)));
  const GitSandbox& s = sandbox;
  const auto in = [&](std::string_view rel) { return s / ("repo/" + std::string(rel)); };
  // The changed files keep their committed length ("1\n" becomes "2\n"), so size alone does not
  // give the change away.
  s.dir().build({"repo/modified=2\n", "repo/staged=2\n", "repo/untracked=1\n", "repo/debug.log",
                 "repo/build/out.o", "repo/newdir/a", "repo/newdir/b.log", "repo/a/new",
                 "repo/a.b=2\n", "repo/deep/f*/build/x", "repo/ab=1\n", "repo/deep/er/new.log",
                 "repo/only-root", "repo/sub/only-root"});
  s.git("repo", {"add", "staged", "ab"});
  s.git("repo", {"rm", "-q", "removed"});
  // `git rm` clears the index and the work tree, so only HEAD still holds `gone`: names gathered
  // from the other two alone would miss its deleted files.
  s.git("repo", {"rm", "-q", "-r", "gone"});
  // The old and the new name are both at the top level, so the two halves of the move can fall
  // into different parts.
  s.git("repo", {"mv", "moved", "renamed"});
  std::filesystem::remove(in("deleted"));
  std::filesystem::remove(in("typechange"));
  s.dir().symlink("clean", "repo/typechange");
  std::filesystem::remove(in("file-to-dir"));
  s.dir().build({"repo/file-to-dir/inside"});
  std::filesystem::remove_all(in("dir-to-file"));
  s.dir().write("repo/dir-to-file", "now a file\n");
  // Only the index holds it: added, then removed from the work tree.
  s.dir().build({"repo/staged-only/f=1\n"});
  s.git("repo", {"add", "staged-only"});
  // The order matters: `git add` needs the file on disk. Afterwards the entry is new in the index
  // and deleted in the work tree, 0x1 | 0x200.
  std::filesystem::remove_all(in("staged-only"));
  s.init_repo("repo/nested", {"n=1\n"});
  expect_parts_equal_whole(sandbox, "repo");

  // A branch with no commit yet, files staged and not.
  sandbox.init_repo("unborn", {});
  s.dir().build({"unborn/a=1\n", "unborn/b/c=1\n", "unborn/d=1\n"});
  // HEAD has no tree to compare with here, so the names can come only from the index (a, b/c) and
  // the work tree (d).
  s.git("unborn", {"add", "a", "b"});
  expect_parts_equal_whole(sandbox, "unborn");

  // A conflict.
  sandbox.make_conflict("merge", {"g/h=1\n"});
  expect_parts_equal_whole(sandbox, "merge");
}

TEST(GitStatusParts, AnswerAsOneWholeQueryOnRandomRepositories) {
  GitSandbox sandbox;
  std::mt19937 random(20240617);
  const auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  for (int trial = 0; trial < 8; ++trial) {
    const std::string rel = "r" + std::to_string(trial);
    sandbox.dir().mkdir(rel);
    sandbox.git(rel, {"init", "-q", "-b", "main"});
    // The pattern ig0/, ig1/ or ig2/ matches directories only, and no directory is called ig2, so
    // trials 2 and 5 ignore by "*.o" alone. That one matches directories named c.o, since files
    // get a number after the name.
    sandbox.dir().write(rel + "/.gitignore", "*.o\nig" + std::to_string(trial % 3) + "/\n");
    // Paths of up to three levels over a few names, so that directories share them.
    // Pattern characters only below the top level (a work tree with them at the top is
    // asked whole).
    const std::vector<std::string> names = {"a",   "b",  "c.o", "ig0", "ig1",
                                            "d e", "!n", ":m",  "f*",  "[g]"};
    std::vector<std::string> files;
    for (int i = 0; i < 60; ++i) {
      std::string path;
      for (int depth = below(3); depth >= 0; --depth)
        path += (path.empty() ? "" : "/") + names[below(path.empty() ? 8 : names.size())];
      path += std::to_string(i);
      files.push_back(path);
      sandbox.dir().build({rel + "/" + path + "=" + std::to_string(i) + "\n"});
    }
    sandbox.git(rel, {"add", "-A"});
    sandbox.git(rel, {"commit", "-q", "-m", "x"});
    for (const std::string& path : files) {
      const std::string at = rel + "/" + path;
      switch (below(6)) {
        case 0:
          sandbox.dir().write(at, "changed\n");
          break;
        case 1:
          std::filesystem::remove(sandbox / at);
          break;
        case 2:
          sandbox.dir().write(at, "staged\n");
          // -f stages files that the ignore rules cover, and "./" keeps a leading ":" as in ":m7"
          // from being read as pathspec magic.
          sandbox.git(rel, {"add", "-f", "--", "./" + path});
          break;
        case 3:
          sandbox.dir().build({at + ".new=1\n"});
          break;
        default:
          break;
      }
    }
    expect_parts_equal_whole(sandbox, rel);
  }
}

TEST(GitStatusParts, AreNotUsedWhereTheyCannotHelpOrCouldDiffer) {
  GitSandbox sandbox;
  sandbox.init_repo("small", {"a=1\n", "b/c=1\n"});
  sandbox.init_repo("pattern", {".gitignore=x/\n", "a=1\n", "f*/a=1\n", "f*/x/b=1\n"});
  sandbox.init_repo("folded", {"a=1\n", "B/c=1\n"});
  sandbox.git("folded", {"config", "core.ignorecase", "true"});
  for (const auto& [rel, split_from, parts] :
       std::vector<std::tuple<std::string, std::size_t, unsigned>>{
           {"small", 256 * 1024, 8}, {"small", 0, 1}, {"folded", 0, 8}, {"pattern", 0, 8}}) {
    git_repository* raw = nullptr;
    ASSERT_EQ(0, git_repository_open(&raw, (sandbox / rel).c_str()));
    const GitRepositoryHandle repository(raw);
    EXPECT_FALSE(collect_statuses_in_parts(raw, git_repository_workdir(raw), parts, split_from,
                                           kGitWait, nullptr))
        << rel << " " << parts;
  }
}

}  // namespace
}  // namespace kiv::fs::feature
