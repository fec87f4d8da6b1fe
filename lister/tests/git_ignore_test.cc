// Hiding what git ignores, as users run it: real repositories made with the git command line,
// listed as lines, as a grid and recursively, with the repositories found from the path
// arguments or named by GIT_DIR, and the log lines that tell which were opened.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e/e2e.h"
#include "fs/feature/git_testing.h"

namespace {

using kiv::fs::feature::testing::GitSandbox;
using Case = kiv::fs::feature::testing::GitCase;

// A repository with ignored files and an ignored directory, an untracked directory, a nested
// repository with ignore rules of its own, and a directory beside it that is in none.
class GitIgnore : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test and runs this first, so every test starts from
  // fresh repositories and may corrupt them without affecting the others.
  void SetUp() override {
    sandbox_.init_repo(
        "repo", {".gitignore=*.log\nbuild/\n", "tracked=1\n", "sub/kept=1\n", "sub/.hidden=1\n"});
    // The outer repository ignores *.log and the nested one *.tmp, and neither has the other's
    // rule. That tells them apart in the expected listings: x.tmp disappears only when the nested
    // repository answers, while n.log is listed in either case, although it matches the outer
    // pattern.
    sandbox_.init_repo("repo/nested", {".gitignore=*.tmp\n", "n=1\n"});
    // These entries come after both init_repo calls, so they are not among the files the
    // repositories were made with. The tracked file gets new content here, and must stay visible
    // with that change. Names holding a raw escape character check that an ignored and a kept
    // entry are told apart by their real bytes, although they are printed escaped.
    sandbox_.dir().build({"repo/tracked=2\n", "repo/debug.log", "repo/build/out.o",
                          "repo/build/deep/x", "repo/sub/deep.log", "repo/untracked/new",
                          "repo/untracked/new.log", "repo/nested/x.tmp", "repo/nested/n.log",
                          "repo/esc\x1b[31m.log", "repo/esc\x1b[31mkept", "outside/a.log",
                          "outside/build/", "outside/plain"});
  }

  e2e::Command kiv(std::vector<std::string> args, const std::vector<std::string>& env = {}) const {
    return sandbox_.kiv(std::move(args), env);
  }

  void expect_cases(const std::vector<Case>& cases) const {
    kiv::fs::feature::testing::expect_git_cases(sandbox_, cases);
  }

  // The records of the git cache in a debug log, each without the sink's prefix.
  static std::vector<std::string> git_records(const std::string& err) {
    // The target is matched with its closing colour codes and the space after it, so that what
    // follows is the message alone. Lines of other log targets don't contain it and are dropped.
    const std::string target = " kiv::fs::feature::git\x1b[38;5;243m]\x1b[0m ";
    std::vector<std::string> records;
    std::size_t start = 0;
    while (start < err.size()) {
      const std::size_t end = err.find('\n', start);
      // On a last line without a newline, end is npos and the count is huge; substr cuts it at the
      // end of the text, and the next statement then ends the loop.
      const std::string line = err.substr(start, end - start);
      start = end == std::string::npos ? err.size() : end + 1;
      const std::size_t at = line.find(target);
      if (at == std::string::npos)
        continue;
      // The level is taken from between its colour codes by searching backwards from the target.
      // In "\x1b[32mINFO\x1b[0m" the reset starts at 9, and the last 'm' before it, at 4, closes
      // the opening code, so the level is the four characters from 5. This relies on level names
      // having no lowercase 'm'.
      const std::size_t level_end = line.rfind("\x1b[0m", at);
      const std::size_t level_start = line.rfind('m', level_end - 1) + 1;
      records.push_back(line.substr(level_start, level_end - level_start) + " " +
                        line.substr(at + target.size()));
    }
    return records;
  }

  GitSandbox sandbox_;
};

TEST_F(GitIgnore, HidesIgnoredEntriesInEveryView) {
  // What remains of the repository: build, debug.log and the escaped .log name are gone, and
  // .gitignore is missing because it is a dot file, not because git ignores it.
  const std::string repo_lines = "esc\\u{1b}[31mkept\nnested\nsub\ntracked\nuntracked\n";
  // The width 30 leaves two columns across: the escaped name takes 17 and nested or tracked at
  // most 7, which with 2 between them makes 26. Three columns would need 17, 9 and 3 with two
  // gaps, 33 in all. In the last case repo/build keeps its heading as an argument, but its
  // contents are hidden.
  expect_cases({
      {"without the flag nothing is hidden",
       {"-1", "repo"},
       {.out = "build\ndebug.log\nesc\\u{1b}[31m.log\nesc\\u{1b}[31mkept\nnested\nsub\ntracked\n"
               "untracked\n"}},
      {"lines", {"-1", "--git-ignore", "repo"}, {.out = repo_lines}},
      {"hidden files shown: the repository's own .git is ignored too",
       {"-1", "-a", "--git-ignore", "repo"},
       {.out = ".gitignore\n" + repo_lines}},
      {"grid",
       {"-w", "80", "--git-ignore", "repo"},
       {.out = "esc\\u{1b}[31mkept  nested  sub  tracked  untracked\n"}},
      {"grid across",
       {"-x", "-w", "30", "--git-ignore", "repo"},
       {.out = "esc\\u{1b}[31mkept  nested\nsub                tracked\nuntracked          \n"}},
      {"recursive: ignored directories are not entered, the nested repository is an untracked "
       "directory of the outer one and its own rules do not count",
       {"-1", "-R", "--git-ignore", "repo"},
       {.out = repo_lines + "\nrepo/nested:\nn\nn.log\nx.tmp\n\nrepo/sub:\nkept\n\n"
                            "repo/untracked:\nnew\n"}},
      {"the nested repository answers for its own directory when it comes first",
       {"-1", "-R", "--git-ignore", "repo/nested", "repo"},
       {.out = "repo/nested:\nn\nn.log\n\nrepo:\n" + repo_lines +
               "\nrepo/nested:\nn\nn.log\n\nrepo/sub:\nkept\n\nrepo/untracked:\nnew\n"}},
      {"an argument inside the repository finds it, one outside hides nothing",
       {"-1", "--git-ignore", "repo/sub", "outside"},
       {.out = "repo/sub:\nkept\n\noutside:\na.log\nbuild\nplain\n"}},
      {"an ignored path argument is still listed",
       {"-1", "--git-ignore", "repo/debug.log", "repo/build"},
       {.out = "repo/debug.log\n\nrepo/build:\n"}},
  });
}

TEST_F(GitIgnore, FindsTheRepositoryFromTheCurrentDirectory) {
  e2e::Command inside = kiv({"-1", "--git-ignore"});
  inside.cwd = sandbox_ / "repo/sub";
  EXPECT_TRUE(e2e::Matches(e2e::run(inside), {.out = "kept\n"}));
  // The command is reused with its working directory still repo/sub, so ".." is the top of the
  // repository. The paths to match against the ignore rules now climb out of the current
  // directory, and the headings must keep the "../" the user typed.
  inside.args = {"-1", "-R", "--git-ignore", ".."};
  EXPECT_TRUE(e2e::Matches(
      e2e::run(inside),
      {.out = "esc\\u{1b}[31mkept\nnested\nsub\ntracked\nuntracked\n\n../nested:\nn\nn.log\nx.tmp\n"
              "\n../sub:\nkept\n\n../untracked:\nnew\n"}));
}

// GIT_DIR names a repository directly; a work tree whose repository lives elsewhere is
// answered by it.
TEST_F(GitIgnore, TakesTheRepositoryThatGitDirNames) {
  sandbox_.dir().build({"wt/.gitignore=*.log\n", "wt/f=1\n", "wt/x.log"});
  // The repository is kept beside the work tree, not in a .git inside it, so a search that starts
  // from wt finds nothing. Git init records the work tree in the store's configuration, which ties
  // the two together once GIT_DIR names the store.
  sandbox_.git("", {"--git-dir=store.git", "--work-tree=wt", "init", "-q", "-b", "main"});
  sandbox_.git("", {"--git-dir=store.git", "--work-tree=wt", "add", "-A"});
  sandbox_.git("", {"--git-dir=store.git", "--work-tree=wt", "commit", "-q", "-m", "x"});
  const std::string store = "GIT_DIR=" + (sandbox_ / "store.git");
  // The first two cases have the same arguments and differ only in the environment, so x.log
  // disappearing can only be due to GIT_DIR. In the last one the search from the argument must
  // still take place after GIT_DIR fails, or deep.log would show up beside kept.
  expect_cases({
      {"the work tree alone has no repository",
       {"-1", "--git-ignore", "wt"},
       {.out = "f\nx.log\n"}},
      {"GIT_DIR gives it one", {"-1", "--git-ignore", "wt"}, {.out = "f\n"}, {store}},
      {"GIT_DIR as the repository of the argument",
       {"-1", "--git-ignore", "repo/sub"},
       {.out = "kept\n"},
       {"GIT_DIR=" + (sandbox_ / "repo/.git")}},
      {"a GIT_DIR that is no repository changes nothing",
       {"-1", "--git-ignore", "repo/sub"},
       {.out = "kept\n"},
       {"GIT_DIR=" + (sandbox_ / "outside")}},
  });
}

TEST_F(GitIgnore, LogsWhichRepositoriesWereOpenedWithPathsEscaped) {
  sandbox_.init_repo("bad\x1b[31mrepo", {"f=1\n"});
  // The section header is never closed, so reading the configuration fails. It is overwritten only
  // after init_repo, because git itself needs a readable one to set the repository up.
  sandbox_.dir().write("bad\x1b[31mrepo/.git/config", "[core\nbroken");
  // The order of the arguments matters to the log: repo/sub discovers the repository, repo joins
  // it, outside fails, "outside/" is skipped for that failure, and the last one breaks on its
  // configuration. Two failures still leave the exit status at 0.
  const e2e::Result result = e2e::run(
      kiv({"-1", "--git-ignore", "repo/sub", "repo", "outside", "outside/", "bad\x1b[31mrepo"},
          {"ZOL_DEBUG=1"}));
  EXPECT_EQ(0, result.status);
  EXPECT_EQ(
      "repo/sub:\nkept\n\nrepo:\nesc\\u{1b}[31mkept\nnested\nsub\ntracked\nuntracked\n\n"
      "outside:\na.log\nbuild\nplain\n\noutside/:\na.log\nbuild\nplain\n\n"
      "bad\\u{1b}[31mrepo:\nf\n",
      result.out);
  const std::string workdir = sandbox_ / "repo/";
  const std::string bad = sandbox_ / "bad\\u{1b}[31mrepo";
  const std::vector<std::string> records = git_records(result.err);
  // Opening every argument's repository, before anything is listed; then one status query,
  // and every later question answered from it.
  const std::vector<std::string> opening = {
      "INFO Opening Git repository for \"repo/sub\" (FROM_ENV)",
      "DEBUG Discovered new Git repo",
      "INFO Opening Git repository for \"repo\" (FROM_ENV)",
      "DEBUG Adding to existing repo (workdir matches with \"" + workdir + "\")",
      "INFO Opening Git repository for \"outside\" (FROM_ENV)",
      "ERROR Error opening Git repository for \"outside\": could not find repository from "
      "'outside' (class 6, code -3)",
      "DEBUG Skipping \"outside/\" because it already came back Gitless",
      "INFO Opening Git repository for \"bad\\u{1b}[31mrepo\" (FROM_ENV)",
      "ERROR Error opening Git repository for \"bad\\u{1b}[31mrepo\": failed to parse config "
      "file: missing ']' in section header (in " +
          bad + "/.git/config:1) (class 7, code -1)",
      "DEBUG Querying Git repo \"" + workdir + "\" for the first time",
      "INFO Getting Git statuses for repo with workdir \"" + workdir + "\"",
  };
  // Strictly more records are needed: the iterators below must stay in range, and at least one
  // cache record must follow, since Each also accepts an empty range.
  ASSERT_GT(records.size(), opening.size());
  EXPECT_EQ(opening, std::vector<std::string>(records.begin(), records.begin() + opening.size()));
  EXPECT_THAT(std::vector<std::string>(records.begin() + opening.size(), records.end()),
              ::testing::Each("DEBUG Git repo \"" + workdir + "\" has been found in cache"));
  // The last argument is the one looked for, so if its opening precedes the listing, those of the
  // earlier arguments do too. The search text stops before the escape in the name.
  EXPECT_LT(result.err.find("Opening Git repository for \"bad"),
            result.err.find("matching on zol.run"))
      << "the repositories are opened before the listing starts";
  // This works only because git_records has cut off the prefix, which has colour codes of its own;
  // any escape left would come from a path or a message.
  EXPECT_THAT(records, ::testing::Each(::testing::Not(::testing::HasSubstr("\x1b"))));
}

// A repository that cannot be opened, or whose status cannot be read, hides nothing: the
// listing goes on, the failure only in the log.
TEST_F(GitIgnore, ACorruptRepositoryHidesNothing) {
  sandbox_.dir().write("repo/.git/index", "garbage\n");
  const std::string everything =
      "build\ndebug.log\nesc\\u{1b}[31m.log\nesc\\u{1b}[31mkept\nnested\nsub\ntracked\nuntracked\n";
  expect_cases({{"an unreadable index", {"-1", "--git-ignore", "repo"}, {.out = everything}}});
  const e2e::Result logged = e2e::run(kiv({"-1", "--git-ignore", "repo"}, {"ZOL_DEBUG=1"}));
  EXPECT_EQ(everything, logged.out);
  const std::vector<std::string> records = git_records(logged.err);
  // Exactly one such error is expected for a directory of many entries, so a failed status query
  // is not repeated for each of them. Only the start of the message is compared, leaving the rest
  // of its wording open.
  EXPECT_EQ(
      1, std::count_if(records.begin(), records.end(), [](const std::string& record) {
        return record.starts_with("ERROR Error looking up Git statuses: failed to read index");
      }));

  // HEAD and the configuration are broken on top of the index, which is still garbage, so now the
  // opening fails and not just the status query. The nested repository has its own .git directory,
  // untouched by this, and therefore still hides x.tmp.
  sandbox_.dir().write("repo/.git/HEAD", "not a reference\n");
  sandbox_.dir().write("repo/.git/config", "[core\n");
  expect_cases({
      {"a repository that cannot be opened", {"-1", "--git-ignore", "repo"}, {.out = everything}},
      {"recursive, into the nested repository, which still answers for itself",
       {"-1", "-R", "--git-ignore", "repo/nested"},
       {.out = "n\nn.log\n"}},
  });
}

}  // namespace
