// The git columns as users run them: real repositories made with the git command line, each
// kind of change in the status letters, the repository column's state and branch, the
// repositories found from path arguments inside and outside them or named by GIT_DIR, and the
// same listing on one CPU as on all of them.
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/e2e.h"
#include "fs/feature/git_testing.h"

namespace {

using kiv::fs::feature::testing::GitSandbox;
using Case = kiv::fs::feature::testing::GitCase;

// Only the git columns and the names, so that the letters are what each line shows.
const std::vector<std::string> kGitOnly = {"-l", "--no-permissions", "--no-filesize", "--no-user",
                                           "--no-time"};

// Works on a copy of the shared flags, and puts the row's own flags and paths after them.
std::vector<std::string> git_only(std::vector<std::string> more) {
  std::vector<std::string> args = kGitOnly;
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The fixture for the git tests. GoogleTest makes a new object for each test, so the sandbox and
// the repositories in it are not shared between tests, and a test can change them freely.
class GitColumns : public ::testing::Test {
 protected:
  e2e::Command kiv(std::vector<std::string> args, const std::vector<std::string>& env = {}) const {
    return sandbox_.kiv(std::move(args), env);
  }

  void expect_cases(const std::vector<Case>& cases) const {
    kiv::fs::feature::testing::expect_git_cases(sandbox_, cases);
  }

  // Every kind of change a work tree and an index can hold, beside unchanged files.
  void build_changes() const {
    // These contents are the starting point that the later steps change. The two ignore rules
    // cover debug.log and the build directory, which are written further down.
    sandbox_.init_repo("repo",
                       {".gitignore=*.log\nbuild/\n", "clean=1\n", "modified=1\n", "staged=1\n",
                        "deleted=1\n", "removed=1\n", "moved=1\n", "typechange=1\n", "sub/kept=1\n",
                        "sub/changed=1\n", "unstaged-del/gone=1\n", "unstaged-del/kept=1\n",
                        "staged-del/gone=1\n", "staged-del/kept=1\n"});
    // Rewrites some of the tracked files and adds new ones. What is not staged in the next step
    // stays a change of the work tree alone.
    sandbox_.dir().build({"repo/modified=2\n", "repo/staged=2\n", "repo/untracked=1\n",
                          "repo/added=1\n", "repo/both=1\n", "repo/sub/changed=2\n",
                          "repo/debug.log", "repo/build/out.o", "repo/newdir/a", "repo/newdir/b"});
    // This must come before "both" is written again: the index has to keep the first content.
    sandbox_.git("repo", {"add", "staged", "added", "both"});
    // The second content differs from the staged one, so the file is new in the index and modified
    // in the work tree, shown as "NM".
    sandbox_.dir().write("repo/both", "2\n");
    // The command removes the files from the index and the disk. The file "kept" keeps the
    // directory staged-del in existence, so that it can show the "D-".
    sandbox_.git("repo", {"rm", "-q", "removed", "staged-del/gone"});
    // Deleted behind git's back, so the index still has the file and the directory shows "-D".
    std::filesystem::remove(sandbox_ / "repo/unstaged-del/gone");
    sandbox_.git("repo", {"mv", "moved", "renamed"});
    std::filesystem::remove(sandbox_ / "repo/deleted");
    // The regular file has to go first, because a link cannot be made over an existing name. The
    // path then has another type than in the index, which is the "T".
    std::filesystem::remove(sandbox_ / "repo/typechange");
    sandbox_.dir().symlink("clean", "repo/typechange");
    // Made after the last change to the outer index, so the outer repository sees an untracked
    // directory here.
    sandbox_.init_repo("repo/nested", {"n=1\n"});
    // Gives the nested repository a change of its own, seen as "-M n" when it is named as the
    // argument.
    sandbox_.dir().write("repo/nested/n", "2\n");
  }

  GitSandbox sandbox_;
};

TEST_F(GitColumns, ShowEachKindOfChange) {
  build_changes();
  // Status lists are made with libgit2's defaults, which do not look for renames: a moved
  // file is a deletion and an addition. A deleted file is gone from the listing; its
  // directory shows it. An untracked directory is new, whatever is inside;
  // a directory holds the changes below it; the nested repository is an untracked directory
  // of the outer one.
  const std::string repo_rows =
      "NM both\n"
      "-I build\n"
      "-- clean\n"
      "-I debug.log\n"
      "-M modified\n"
      "-N nested\n"
      "-N newdir\n"
      "N- renamed\n"
      "M- staged\n"
      "D- staged-del\n"
      "-M sub\n"
      "-T typechange -> clean\n"
      "-D unstaged-del\n"
      "-N untracked\n";
  // The left letter is the state of the index and the right one that of the work tree. A directory
  // has one letter in each slot however many kinds of change are below it: "repo" shows "NN"
  // although it also holds modified and deleted files. In the rows with --git-ignore, build and
  // debug.log are gone from the output.
  expect_cases({
      {"the letters of each file", git_only({"--git", "repo"}), {.out = "N- added\n" + repo_rows}},
      {"a header names the column",
       git_only({"--git", "-h", "repo/sub"}),
       {.out = "Git Name\n -M changed\n -- kept\n"}},
      {"hidden files: the repository's own .git is ignored",
       git_only({"--git", "-a", "repo/sub", "repo"}),
       {.out = "repo/sub:\n-M changed\n-- kept\n\nrepo:\n-I .git\n-- .gitignore\nN- added\n" +
               repo_rows}},
      {"with --git-ignore the ignored files are hidden",
       git_only({"--git", "--git-ignore", "repo"}),
       {.out = "N- added\nNM both\n-- clean\n-M modified\n-N nested\n-N newdir\nN- renamed\n"
               "M- staged\nD- staged-del\n-M sub\n-T typechange -> clean\n-D unstaged-del\n"
               "-N untracked\n"}},
      {"path arguments inside the repository, a file inside an ignored directory among them",
       git_only({"--git", "repo/both", "repo/clean", "repo/sub", "repo/build/out.o"}),
       {.out = "NM repo/both\n-- repo/clean\n-I repo/build/out.o\n\nrepo/sub:\n-M changed\n"
               "-- kept\n"}},
      {"directories as files: each holds the changes below it",
       git_only({"--git", "-d", "repo/sub", "repo/newdir", "repo/build", "repo"}),
       {.out = "-I repo/build\n-N repo/newdir\nNN repo\n-M repo/sub\n"}},
      {"the grid of tables",
       git_only({"-G", "--git", "-w", "40", "repo/sub", "repo/newdir"}),
       {.out = "repo/sub:\n-M changed    -- kept\n\nrepo/newdir:\n-N a    -N b\n"}},
      {"the nested repository answers for itself when it is named",
       git_only({"--git", "repo/nested"}),
       {.out = "-M n\n"}},
      {"recursive: each directory asks its own repository's list",
       git_only({"--git", "-R", "repo/sub", "repo/newdir"}),
       {.out = "repo/sub:\n-M changed\n-- kept\n\nrepo/newdir:\n-N a\n-N b\n"}},
      {"the tree with the table",
       git_only({"--git", "-T", "repo/sub", "repo/newdir"}),
       {.out = "-N repo/newdir\n-N ├── a\n-N └── b\n-M repo/sub\n-M ├── changed\n"
               "-- └── kept\n"}},
      {"the tree reads its directories with git-ignore",
       git_only({"--git", "-T", "--git-ignore", "-L", "1", "repo"}),
       {.out = "NN repo\nN- ├── added\nNM ├── both\n-- ├── clean\n-M ├── modified\n"
               "-N ├── nested\n-N ├── newdir\nN- ├── renamed\nM- ├── staged\n"
               "D- ├── staged-del\n-M ├── sub\n-T ├── typechange -> clean\n"
               "-D ├── unstaged-del\n-N └── untracked\n"}},
  });
}

TEST_F(GitColumns, ShowAConflict) {
  // The extra file g takes no part in the conflict, so it keeps two dashes beside the "-U" of f.
  sandbox_.make_conflict("merge", {"g=1\n"});
  expect_cases({
      {"a conflicted file, and its directory",
       git_only({"--git", "merge"}),
       {.out = "-U f\n-- g\n"}},
      {"the conflict in colour, in the slot without a key",
       {"-l", "--no-permissions", "--no-filesize", "--no-user", "--no-time", "--git",
        "--colour=always", "merge/f"},
       {.out = "\x1b[1;90m-\x1b[0m\x1b[31mU\x1b[0m \x1b[36mmerge/\x1b[0mf\n"}},
  });
}

TEST_F(GitColumns, AreLeftOutWhereNoRepositoryAnswers) {
  sandbox_.init_repo("repo", {"f=1\n"});
  // Written after the repository was set up, so g is untracked while f is unchanged.
  sandbox_.dir().build({"outside/plain", "repo/g"});
  sandbox_.git("", {"init", "-q", "--bare", "bare.git"});
  // For directory arguments the column is decided per directory, so "outside" has none while
  // "repo" has one. File arguments share a single table, so one file in a repository is enough to
  // give the other one "--". They are sorted by file name, which puts repo/g before outside/plain.
  expect_cases({
      {"a directory in no repository has no git column",
       git_only({"--git", "outside"}),
       {.out = "plain\n"}},
      {"beside one that has",
       git_only({"--git", "outside", "repo"}),
       {.out = "outside:\nplain\n\nrepo:\n-- f\n-N g\n"}},
      {"file arguments: the column when one of them is in a repository",
       git_only({"--git", "outside/plain", "repo/g"}),
       {.out = "-N repo/g\n-- outside/plain\n"}},
      {"a bare repository has no work tree: no column",
       git_only({"--git", "bare.git"}),
       {.out = "branches\nconfig\ndescription\nHEAD\nhooks\ninfo\nobjects\nrefs\n"}},
      {"the git switch off", git_only({"--git", "--no-git", "repo"}), {.out = "f\ng\n"}},
  });
}

TEST_F(GitColumns, TakeTheWorkTreeThatGitDirNames) {
  sandbox_.dir().build({"wt/f=1\n", "wt/g=1\n"});
  // The repository's data lies outside the work tree, so nothing inside wt leads to it. Given both
  // paths, git init records the work tree in the repository's configuration, and so GIT_DIR alone
  // is enough later.
  sandbox_.git("", {"--git-dir=store.git", "--work-tree=wt", "init", "-q", "-b", "main"});
  // Only f is staged and committed, which leaves g untracked.
  sandbox_.git("", {"--git-dir=store.git", "--work-tree=wt", "add", "f"});
  sandbox_.git("", {"--git-dir=store.git", "--work-tree=wt", "commit", "-q", "-m", "x"});
  sandbox_.dir().write("wt/f", "2\n");
  // Both rows run the same command; only the variable differs.
  expect_cases({
      {"without GIT_DIR the work tree is in no repository",
       git_only({"--git", "wt"}),
       {.out = "f\ng\n"}},
      {"GIT_DIR opens it",
       git_only({"--git", "wt"}),
       {.out = "-M f\n-N g\n"},
       {"GIT_DIR=" + (sandbox_ / "store.git")}},
  });
}

// The repository column: each directory that is itself a repository opened on its own, its
// state and its branch cut to ten bytes at a character boundary.
TEST_F(GitColumns, ShowEachRepositorysStateAndBranch) {
  sandbox_.init_repo("repos/clean", {"f=1\n"});
  sandbox_.init_repo("repos/dirty", {"f=1\n"});
  sandbox_.dir().write("repos/dirty/new", "1\n");
  sandbox_.init_repo("repos/ignoring", {".gitignore=*.log\n"});
  sandbox_.dir().write("repos/ignoring/x.log", "1\n");
  sandbox_.init_repo("repos/fresh", {});
  sandbox_.init_repo("repos/detached", {"f=1\n"});
  sandbox_.git("repos/detached", {"checkout", "-q", "--detach"});
  const std::vector<std::pair<std::string, std::string>> branches = {
      {"ten", "abcdefghij"},
      {"eleven", "abcdefghijk"},
      {"long", "release-2024-candidate"},
      {"multi", "ääääää"},
      {"split", "aäääää"},
      {"master", "master"},
      {"escape",
       "esc\xc2\x9b"
       "31m"},
  };
  for (const auto& [dir, branch] : branches) {
    sandbox_.init_repo("repos/" + dir, {"f=1\n"});
    sandbox_.git("repos/" + dir, {"checkout", "-q", "-b", branch});
  }
  sandbox_.dir().build({"repos/plain/", "repos/file"});
  sandbox_.git("repos", {"init", "-q", "--bare", "bare.git"});

  const std::vector<std::string> repo_args = {"-l",        "--no-permissions", "--no-filesize",
                                              "--no-user", "--no-time",        "--git-repos",
                                              "repos",     "--colour=always"};
  std::vector<std::string> no_status = repo_args;
  no_status[5] = "--git-repos-no-status";
  std::vector<std::string> header = repo_args;
  header.back() = "--colour=never";
  header.push_back("-h");
  // The styles are fixed, whatever the theme; neighbouring pieces of one style are written
  // as one. The widest branch, escaped, sets the column's width.
  const std::string g = "\x1b[32m", bold_g = "\x1b[1;32m", red = "\x1b[1;31m", o = "\x1b[38;5;208m",
                    r = "\x1b[0m";
  // The escaped control character is in the theme's style for it, red with colours on.
  const std::string escaped = o + "esc\x1b[31m\\u{9b}" + o + "31m" + r;
  const std::string with_state =
      "- -            bare.git\n" + g + "| main" + r + "         clean\n" + g + "| " + o + "HEAD" +
      r + "         detached\n" + red + "+ " + r + g + "main" + r + "         dirty\n" + g + "| " +
      o + "abcdefgh.." + r + "   eleven\n" + g + "| " + escaped + " escape\n" +
      "- -            file\n" + g + "| " + r + "-            fresh\n" + g + "| main" + r +
      "         ignoring\n" + g + "| " + o + "release-.." + r + "   long\n" + g + "| master" + r +
      "       master\n" + g + "| " + o + "ääää.." + r + "       multi\n" +
      "- -            plain\n" + g + "| " + o + "aäää.." + r + "       split\n" + g + "| " + o +
      "abcdefghij" + r + "   ten\n";
  const std::string without_state =
      bold_g + "~ " + r + "-            bare.git\n" + bold_g + "~ " + r + g + "main" + r +
      "         clean\n" + bold_g + "~ " + r + o + "HEAD" + r + "         detached\n" + bold_g +
      "~ " + r + g + "main" + r + "         dirty\n" + bold_g + "~ " + r + o + "abcdefgh.." + r +
      "   eleven\n" + bold_g + "~ " + r + escaped + " escape\n" + "- -            file\n" + bold_g +
      "~ " + r + "-            fresh\n" + bold_g + "~ " + r + g + "main" + r +
      "         ignoring\n" + bold_g + "~ " + r + o + "release-.." + r + "   long\n" + bold_g +
      "~ " + r + g + "master" + r + "       master\n" + bold_g + "~ " + r + o + "ääää.." + r +
      "       multi\n" + "- -            plain\n" + bold_g + "~ " + r + o + "aäää.." + r +
      "       split\n" + bold_g + "~ " + r + o + "abcdefghij" + r + "   ten\n";
  // With colours off, whichever way, the column is as plain as the rest of the listing.
  const auto plain = [](std::string text) {
    for (std::size_t start; (start = text.find("\x1b[")) != std::string::npos;)
      text.erase(start, text.find('m', start) + 1 - start);
    return text;
  };
  // A colour flag in place of "--colour=always", or none.
  const auto coloured = [](std::vector<std::string> args, const char* colour) {
    if (colour)
      args.back() = colour;
    else
      args.pop_back();
    return args;
  };
  // Directory names plain, so that only the column's styles show.
  const std::vector<std::string> plain_names = {"LS_COLORS=di=0"};
  expect_cases({
      {"with the state", repo_args, {.out = with_state}, plain_names},
      {"without it", no_status, {.out = without_state}, plain_names},
      {"with the state, colours never",
       coloured(repo_args, "--colour=never"),
       {.out = plain(with_state)}},
      {"without it, colours never",
       coloured(no_status, "--colour=never"),
       {.out = plain(without_state)}},
      {"with the state, into a pipe",
       coloured(repo_args, "--colour=auto"),
       {.out = plain(with_state)}},
      {"without it, into a pipe",
       coloured(no_status, "--colour=auto"),
       {.out = plain(without_state)}},
      {"with the state, NO_COLOR",
       coloured(repo_args, "--colour=auto"),
       {.out = plain(with_state)},
       {"NO_COLOR=1"}},
  });
  // NO_COLOR turns colours off even on a terminal.
  e2e::Command on_terminal = kiv(coloured(no_status, nullptr), {"NO_COLOR="});
  on_terminal.terminal = e2e::Terminal{.columns = 200, .rows = 50};
  const e2e::Result terminal = e2e::run(on_terminal);
  EXPECT_EQ(0, terminal.status) << terminal.err;
  EXPECT_EQ(std::string::npos, terminal.out.find("\x1b[")) << e2e::visible(terminal.out);
  const e2e::Result headed = e2e::run(kiv(header));
  ASSERT_EQ(0, headed.status) << headed.err;
  EXPECT_EQ("Repo           Name\n", headed.out.substr(0, headed.out.find('\n') + 1));
}

// The same listing, whichever worker makes which row.
TEST_F(GitColumns, LoadLibgit2OnlyWhenAListingAsksGit) {
  // The dynamic linker names each library it loads on standard error.
  sandbox_.init_repo("repo", {"f=1\n"});
  // The flag says whether the library should be loaded. The failure messages print the first two
  // arguments, so a row needs at least two.
  for (const auto& [args, loads] : std::vector<std::pair<std::vector<std::string>, bool>>{
           {{"-l", "repo"}, false},
           {{"-T", "--git-repos", "repo"}, false},  // the column is only in the long table
           {{"-l", "--git", "repo"}, true},
           {{"--git-ignore", "repo"}, true},
           {{"-l", "--git-repos", "."}, true},
       }) {
    const e2e::Result result = e2e::run(kiv(args, {"LD_DEBUG=files"}));
    EXPECT_EQ(result.status, 0) << args[1];
    // The comparison works both ways: a listing that loads the library without need fails just as
    // one that does not load it when it should.
    EXPECT_EQ(result.err.find("file=libgit2.so") != std::string::npos, loads)
        << args[0] << " " << args[1];
  }
}

// The file the dynamic linker loaded libgit2 from in this process (the tests link it).
std::string loaded_libgit2() {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    // The fields before the path in a line of this file hold no slash, so the first slash begins
    // the path.
    const std::size_t path = line.find('/');
    if (path != std::string::npos && line.find("/libgit2.so", path) != std::string::npos)
      return line.substr(path);
  }
  // Without a path the bind mount in the test below would have no target, so the test stops here
  // instead.
  throw std::runtime_error("libgit2 is not loaded");
}

TEST_F(GitColumns, AreLeftOutWithALogLineWhenLibgit2CannotBeLoaded) {
  sandbox_.init_repo("repo", {"f=1\n"});
  // kiv in a mount namespace of its own, where an empty file stands in for libgit2.
  e2e::Command command = kiv(git_only({"--git", "repo"}), {"ZOL_DEBUG=1"});
  // The shell takes the first argument after the script as "$0", here the library's path, and the
  // rest as "$@", here kiv and its own arguments. The program is put in this list before the next
  // statement replaces it. The mount exists only in the new namespace, so other processes keep
  // their library. Making it needs the right to mount.
  command.args.insert(command.args.begin(),
                      {"--mount", "/bin/sh", "-c", "mount --bind /dev/null \"$0\" && exec \"$@\"",
                       loaded_libgit2(), command.program});
  command.program = "/usr/bin/unshare";
  const e2e::Result result = e2e::run(command);
  EXPECT_EQ(result.status, 0) << result.err;
  // The listing still succeeds and shows the name alone, although --git was asked for.
  EXPECT_EQ(result.out, "f\n");
  EXPECT_NE(result.err.find("Error loading libgit2: "), std::string::npos) << result.err;
}

TEST_F(GitColumns, AreTheSameOnOneCpu) {
  build_changes();
  // Sixty files are more than the 48 from which a worker pool shares a batch by default.
  for (int i = 0; i < 60; ++i)
    sandbox_.dir().write("repo/many/f" + std::to_string(i), std::to_string(i % 3));
  sandbox_.git("repo", {"add", "many"});
  // Every fourth file, 15 in all, is rewritten after it was staged, so the rows differ and a row
  // put in the wrong place would show.
  for (int i = 0; i < 60; i += 4)
    sandbox_.dir().write("repo/many/f" + std::to_string(i), "changed\n");
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"-l", "--git", "--git-repos", "-R", "repo"},
                                             {"-lT", "--git", "repo"},
                                             {"-lG", "--git", "-w", "120", "repo/many", "repo"}}) {
    const e2e::Result all = e2e::run(kiv(args));
    e2e::Command one = kiv(args);
    // Runs the same command bound to CPU 0, which must be one the test may use. The program's name
    // goes into the arguments before it is replaced.
    one.args.insert(one.args.begin(), {"-c", "0", one.program});
    one.program = "/usr/bin/taskset";
    ASSERT_EQ(0, all.status) << args[0] << all.err;
    // Guards against two empty or very short listings that would agree without proving anything.
    EXPECT_LT(1000u, all.out.size()) << args[0];
    EXPECT_TRUE(e2e::Matches(e2e::run(one), {.out = all.out})) << args[0];
  }
}

}  // namespace
