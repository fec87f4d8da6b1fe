/*
 * Builds real repositories in a temporary sandbox, changes their files, and checks what the
 * repository cache answers about them: the two status letters of a path, whether it is ignored,
 * and which arguments share a repository. The cache is built from a list of argument paths, and a
 * repository's status list is collected only at the first question about it, so the tests make
 * their changes before they ask. Answers are compared between single questions, directory lookups
 * and the directory reader. Captured log records show how often repositories are opened and
 * queried, which the answers alone would not tell. The last tests put named pipes in place of
 * repository files to check how long a question waits.
 */
#include "fs/feature/git.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fs/feature/git_testing.h"
#include "fs/io_counts.h"
#include "fs/path.h"
#include "text/log_capture.h"
#include "text/quote.h"

namespace kiv::fs::feature {
namespace {

using testing::GitSandbox;
using ::testing::HasSubstr;
using testing::InDirectory;
using testing::kGitWait;
using testing::kStatusParts;
using testing::letters;
using ::testing::Not;

// The target that expected records carry; it has to match the one the git code logs under, or the
// comparisons of whole logs fail.
constexpr std::string_view kGitLog = "kiv::fs::feature::git";

std::string record(log::Level level, std::string_view message) {
  return log::format_record(level, kGitLog, message);
}

// The same without the line break, for a record whose end depends on the system.
std::string record_start(log::Level level, std::string_view message) {
  // The line break has to go, because in the real record more text follows the part that is
  // compared.
  std::string line = record(level, message);
  line.pop_back();
  return line;
}

std::string shown_path(std::string_view path) {
  return quote_os_str(path);
}

// Uses lstat, so a symbolic link to a directory counts as a file: the cache is asked about the
// link and not about what it points to. A path that cannot be examined is no directory either.
bool is_directory(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The names in the order the system gives them, without "." and "..". A directory that cannot be
// opened gives an empty list, not an error.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  DIR* stream = ::opendir(dir.c_str());
  if (!stream)
    return names;
  while (const dirent* entry = ::readdir(stream)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..")
      names.push_back(name);
  }
  ::closedir(stream);
  return names;
}

// Builds a cache with the tests' usual number of parts and wait. A missing cache is thrown as an
// exception, which fails the test, because ASSERT macros cannot be used in a function that returns
// a value.
GitRepoCache cache_for(const std::vector<std::string>& paths,
                       std::optional<std::string_view> git_dir = std::nullopt) {
  std::optional<GitRepoCache> cache = build_git_cache(paths, git_dir, kStatusParts, kGitWait);
  if (!cache)
    throw std::runtime_error("the git column asks for a cache");
  return std::move(*cache);
}

// One repository with every kind of change, listed through its path argument.
class WorkTree : public ::testing::Test {
 protected:
  // Each file is brought into one state by the order of edit and add: an edit after the last add
  // shows on the work tree's side, an edit before it on the index's side.
  void SetUp() override {
    sandbox_.init_repo(
        "repo", {"unchanged=u\n", "modified=m\n", "staged=s\n", "deleted=d\n", "staged_deleted=x\n",
                 "renamed_from=r\n", "typechange=t\n", "src/kept=k\n", "src/changed=c\n",
                 "only_ignored/kept=k\n", ".gitignore=*.log\nbuild/\n", "ünï=1\n"});
    const e2e::TempDir& dir = sandbox_.dir();
    dir.write("repo/modified", "m\nmore\n");
    dir.write("repo/staged", "s\nmore\n");
    sandbox_.git("repo", {"add", "staged"});
    // Added while new and then edited again, so that both sides have something to say: the index
    // is new against HEAD, and the work tree is modified against the index, hence "NM".
    dir.write("repo/staged_new_modified", "a\n");
    sandbox_.git("repo", {"add", "staged_new_modified"});
    dir.write("repo/staged_new_modified", "a\nb\n");
    ::unlink((sandbox_ / "repo/deleted").c_str());
    // Removes the file from the index and the work tree together, so only the staged side reports
    // a deletion; the plain unlink above shows on the unstaged side instead.
    sandbox_.git("repo", {"rm", "-q", "staged_deleted"});
    sandbox_.git("repo", {"mv", "renamed_from", "renamed_to"});
    ::unlink((sandbox_ / "repo/typechange").c_str());
    // The patterns committed in .gitignore decide the ignored ones here: "*.log" takes ignored.log
    // and only_ignored/debug.log, and "build/" takes the whole directory. The link at typechange
    // replaces the regular file just unlinked.
    dir.build({"repo/typechange->unchanged", "repo/new_file", "repo/ignored.log",
               "repo/build/out.o", "repo/build/deep/x", "repo/untracked_dir/a",
               "repo/src/changed=c\nmore\n", "repo/src/new", "repo/only_ignored/debug.log",
               "repo/esc\x1b[31m", "repo/ünï=2\n", "repo/link->unchanged"});
    cache_ = cache_for({repo_});
  }

  GitSandbox sandbox_;
  // Initialised from sandbox_, so it must stay declared after it: members are initialised in the
  // order of their declaration.
  const std::string repo_ = sandbox_ / "repo";
  GitRepoCache cache_;
};

TEST_F(WorkTree, EveryKindOfChangeHasItsLetters) {
  // In `expected`, the first letter is the staged side and the second the unstaged one, with "-"
  // for no change.
  struct Case {
    std::string path;
    bool is_directory;
    std::string expected;
  };
  // A directory gathers the changes below it and shows the strongest kind: src holds a modified
  // file and a new one, and new wins, so "-N". Ignored entries are not gathered, so only_ignored
  // stays "--", while build is ignored itself and passes that on to its contents. The empty path
  // stands for the work tree's root, where both sides have a new file.
  const Case cases[] = {
      {"unchanged", false, "--"},
      {"modified", false, "-M"},
      {"staged", false, "M-"},
      {"staged_new_modified", false, "NM"},
      {"deleted", false, "-D"},
      {"staged_deleted", false, "D-"},
      // Status lists are made without rename detection: a move is a deletion and a new file.
      {"renamed_from", false, "D-"},
      {"renamed_to", false, "N-"},
      {"typechange", false, "-T"},
      {"new_file", false, "-N"},
      {"ignored.log", false, "-I"},
      {"build", true, "-I"},
      {"build/out.o", false, "-I"},
      {"build/deep", true, "-I"},
      {"build/deep/x", false, "-I"},
      {"untracked_dir", true, "-N"},
      {"untracked_dir/a", false, "-N"},
      {"src", true, "-N"},
      {"src/kept", false, "--"},
      {"src/changed", false, "-M"},
      {"only_ignored", true, "--"},
      {"only_ignored/debug.log", false, "-I"},
      {".git", true, "-I"},
      {".git/HEAD", false, "-I"},
      {"esc\x1b[31m", false, "-N"},
      {"ünï", false, "-M"},
      // An untracked link to a tracked file is new itself.
      {"link", false, "-N"},
      {"", true, "NN"},
  };
  for (const Case& c : cases) {
    const std::string path = join_path(repo_, c.path);
    EXPECT_EQ(c.expected, letters(cache_.status_for_path(path, c.is_directory))) << c.path;
    // is_ignored must agree with the second letter for each path, although it is not told whether
    // the path is a directory.
    EXPECT_EQ(c.expected[1] == 'I', cache_.is_ignored(path)) << c.path;
  }
}

// A directory's entries asked through its lookup (one canonicalisation) get the answers that
// single questions get, also for directories reached through a link.
TEST_F(WorkTree, DirectoryLookupsAnswerAsSingleQuestions) {
  sandbox_.dir().symlink("repo", "via_link");
  cache_ = cache_for({repo_, sandbox_ / "via_link"});
  for (const std::string dir : {"repo", "repo/src", "repo/build", "repo/untracked_dir",
                                "repo/only_ignored", "repo/.git", "via_link", "via_link/src"}) {
    const std::string path = sandbox_ / dir;
    const GitDirectoryLookup lookup = cache_.directory(path);
    // The same lookup with the canonical path handed in by the caller, as when it is already
    // known; it must answer no differently from the one that resolves the path itself.
    const GitDirectoryLookup known = cache_.directory(path, absolute_lookup_path(path));
    // Names are read from the disk, so files that the index alone still holds, such as the deleted
    // one, are not asked about here.
    for (const std::string& name : names_in(path)) {
      const std::string entry = join_path(path, name);
      const bool directory = is_directory(entry);
      const GitFileStatus single = cache_.status_for_path(entry, directory);
      EXPECT_EQ(single, lookup.status(name, directory)) << entry;
      EXPECT_EQ(single, known.status(name, directory)) << entry;
      EXPECT_EQ(cache_.is_ignored(entry), lookup.is_ignored(name)) << entry;
    }
  }
  EXPECT_EQ("-M", letters(cache_.directory(sandbox_ / "via_link").status("modified", false)));
  // The name "." asks about the directory itself, so it gets the answer of the whole work tree.
  EXPECT_EQ("NN", letters(cache_.directory(repo_).status(".", true)));
  const GitDirectoryLookup above = cache_.directory(sandbox_.root());
  EXPECT_EQ("NN", letters(above.status("repo", true)))
      << "an argument is covered, although the directory above it is not";
  EXPECT_EQ("--", letters(above.status("home", true)));
}

// The directory reader hides what git ignores by asking the cache; a directory outside the
// arguments' repositories hides nothing.
TEST_F(WorkTree, DirectoryReadingHidesIgnoredEntries) {
  // Dotfiles are shown, so that .git can only be missing from the result because git's answer for
  // it is "ignored".
  const DirWalkSettings settings{
      .show_dotfiles = true, .hide_git_ignored = true, .git_cache = &cache_};
  const auto walk = [&](const std::string& dir) {
    IoResult<std::shared_ptr<const DirListing>> listing = read_dir_entries(dir);
    EXPECT_TRUE(listing.ok()) << dir;
    std::vector<std::string> names;
    DirFileIter iter(listing.value(), settings);
    while (std::optional<DirItem> item = iter.next())
      names.emplace_back(std::get<FileEntry>(*item).name());
    // Directory order is not defined, so the names are sorted before lists are compared.
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> shown = walk(repo_);
  EXPECT_THAT(shown, Not(::testing::Contains("ignored.log")));
  EXPECT_THAT(shown, Not(::testing::Contains("build")));
  EXPECT_THAT(shown, Not(::testing::Contains(".git")));
  EXPECT_THAT(shown, ::testing::IsSupersetOf({".gitignore", "modified", "new_file", "src"}));
  EXPECT_EQ(std::vector<std::string>{"kept"}, walk(repo_ + "/only_ignored"));
  // The names would match the patterns of the repository, yet both are shown: patterns count only
  // for paths that an argument's repository covers.
  sandbox_.dir().build({"outside/x.log", "outside/build/"});
  EXPECT_EQ((std::vector<std::string>{"build", "x.log"}), walk(sandbox_ / "outside"));
}

// The walk of a directory resolves the directory's path once, when it is read, and no path
// per entry, however many entries git is asked about.
TEST_F(WorkTree, AWalkMakesNoPathCanonicalPerEntry) {
  for (int i = 0; i < 20; ++i)
    sandbox_.dir().write("repo/src/more" + std::to_string(i));
  (void)cache_.status_for_path(repo_, true);  // the status list is collected beforehand
  // Counting starts after the question above, since collecting the status list may resolve paths
  // of its own, which would hide what the walk does.
  const CountedIo counts;
  IoResult<std::shared_ptr<const DirListing>> listing = read_dir_entries(repo_ + "/src");
  ASSERT_TRUE(listing.ok());
  DirFileIter iter(listing.value(), {.hide_git_ignored = true, .git_cache = &cache_});
  std::size_t shown = 0;
  while (iter.next())
    ++shown;
  // The 20 files made above plus kept, changed and new. A smaller number would mean that the walk
  // had hidden something, and the count below would then cover fewer entries.
  EXPECT_EQ(23u, shown);
  EXPECT_EQ(1u, counts.of(IoCall::CanonicalPath));
}

TEST_F(WorkTree, ThePathsAreThoseGivenComponentByComponent) {
  // The argument is relative, so the current directory must be the sandbox's root while the cache
  // is built and asked.
  const InDirectory inside(sandbox_.root());
  cache_ = cache_for({"repo/"});
  EXPECT_EQ("-M", letters(cache_.status_for_path("repo/modified", false)));
  // Repeated slashes and a "." in the middle do not change the components, so this still starts
  // with the argument "repo".
  EXPECT_EQ("-M", letters(cache_.status_for_path("repo//src/./changed", false)));
  EXPECT_EQ("--", letters(cache_.status_for_path("./repo/modified", false)))
      << "\"./repo\" does not start with the argument \"repo\"";
  // The absolute path names the same file, but its components do not start with the relative
  // argument's, so no repository covers it.
  EXPECT_EQ("--", letters(cache_.status_for_path(repo_ + "/modified", false)));
  EXPECT_EQ("-M", letters(cache_.directory("repo").status("modified", false)));
}

TEST(GitConflict, AConflictedFileIsUnmerged) {
  GitSandbox sandbox;
  sandbox.make_conflict("repo", {"other=o\n"});
  const GitRepoCache cache = cache_for({sandbox / "repo"});
  EXPECT_EQ("-U", letters(cache.status_for_path(sandbox / "repo/f", false)));
  EXPECT_EQ("--", letters(cache.status_for_path(sandbox / "repo/other", false)));
  // The directory gathers the conflict from the file below it. Conflicted is the last kind to be
  // chosen, so the letter also shows that nothing else below has an unstaged change.
  EXPECT_EQ("-U", letters(cache.status_for_path(sandbox / "repo", true)));
}

TEST(GitDiscovery, ArgumentsInOneRepositoryShareItsEntry) {
  GitSandbox sandbox;
  sandbox.init_repo("repo", {"src/lib/a=1\n", "docs/b=1\n", "c=1\n"});
  sandbox.dir().write("repo/docs/b", "2\n");
  sandbox.dir().write("repo/c", "2\n");
  const std::string src = sandbox / "repo/src";
  const std::string docs = sandbox / "repo/docs";
  std::optional<GitRepoCache> cache;
  const std::string log = log::captured_log(log::Level::Debug, [&] {
    // The three arguments take three ways: src is opened and makes the entry, docs is opened and
    // found to have the same work tree, and src/lib lies under src and is skipped without being
    // opened.
    cache = build_git_cache({src, docs, src + "/lib"}, std::nullopt, kStatusParts, kGitWait);
  });
  ASSERT_TRUE(cache);
  ASSERT_EQ(1u, cache->repositories().size());
  const GitRepoEntry& entry = *cache->repositories()[0];
  EXPECT_EQ(sandbox / "repo/", entry.workdir());
  EXPECT_EQ(src, entry.query_path());
  // Only docs is listed: src is the query path already, and the skipped src/lib is not added.
  EXPECT_EQ(std::vector<std::string>{docs}, entry.merged_paths());
  EXPECT_TRUE(cache->gitless_paths().empty());
  EXPECT_FALSE(entry.queried()) << "nothing is collected before the first question";
  // The whole log is compared, so an extra record fails the test too, such as one for opening
  // src/lib.
  EXPECT_EQ(
      record(log::Level::Info, "Opening Git repository for " + shown_path(src) + " (FROM_ENV)") +
          record(log::Level::Debug, "Discovered new Git repo") +
          record(log::Level::Info,
                 "Opening Git repository for " + shown_path(docs) + " (FROM_ENV)") +
          record(log::Level::Debug, "Adding to existing repo (workdir matches with " +
                                        shown_path(sandbox / "repo/") + ")") +
          record(log::Level::Debug,
                 "Skipping " + shown_path(src + "/lib") + " because we already queried it"),
      log);
  EXPECT_EQ("-M", letters(cache->status_for_path(docs + "/b", false)));
  EXPECT_EQ("--", letters(cache->status_for_path(sandbox / "repo/c", false)))
      << "a path beside the arguments is not covered, although its repository knows it";
}

TEST(GitDiscovery, PathsOutsideRepositoriesAreTriedOnce) {
  GitSandbox sandbox;
  sandbox.dir().build({"plain/file", "bare.git/"});
  // A bare repository opens without error but has no work tree whose files could have a status, so
  // its path ends up among the gitless ones.
  sandbox.git("bare.git", {"init", "-q", "--bare"});
  const std::string plain = sandbox / "plain";
  const std::string bare = sandbox / "bare.git";
  const std::string missing = sandbox / "missing";
  std::optional<GitRepoCache> cache;
  const std::string log = log::captured_log(log::Level::Debug, [&] {
    cache =
        build_git_cache({plain, plain + "/", bare, missing}, std::nullopt, kStatusParts, kGitWait);
  });
  ASSERT_TRUE(cache);
  EXPECT_TRUE(cache->repositories().empty());
  // Four arguments leave three paths: the second is the first with a slash at its end, which has
  // the same components and is not tried again.
  EXPECT_EQ((std::vector<std::string>{plain, bare, missing}), cache->gitless_paths());
  EXPECT_EQ(
      record(log::Level::Info, "Opening Git repository for " + shown_path(plain) + " (FROM_ENV)") +
          record(log::Level::Error, "Error opening Git repository for " + shown_path(plain) +
                                        ": could not find repository from '" + plain +
                                        "' (class 6, code -3)") +
          record(log::Level::Debug,
                 "Skipping " + shown_path(plain + "/") + " because it already came back Gitless") +
          record(log::Level::Info,
                 "Opening Git repository for " + shown_path(bare) + " (FROM_ENV)") +
          record(log::Level::Warn, "Repository has no workdir?") +
          record(log::Level::Info,
                 "Opening Git repository for " + shown_path(missing) + " (FROM_ENV)") +
          record(log::Level::Error, "Error opening Git repository for " + shown_path(missing) +
                                        ": failed to resolve path '" + missing +
                                        "': No such file or directory (class 2, code -3)"),
      log);
  // Captured at the lowest level used here, so that even a trace record would show up and fail the
  // comparison with the empty text.
  const std::string questions = log::captured_log(log::Level::Trace, [&] {
    EXPECT_EQ("--", letters(cache->status_for_path(plain + "/file", false)));
    EXPECT_FALSE(cache->is_ignored(plain + "/file"));
  });
  EXPECT_EQ("", questions) << "a path under no repository is answered without a record";
}

TEST(GitDiscovery, ControlCharactersInPathsAndErrorsAreEscapedInTheLog) {
  GitSandbox sandbox;
  sandbox.dir().mkdir("bad\x1b[31mdir");
  const std::string bad = sandbox / "bad\x1b[31mdir";
  const std::string log = log::captured_log(log::Level::Error, [&] {
    (void)build_git_cache({bad}, std::nullopt, kStatusParts, kGitWait);
  });
  const std::string shown = sandbox / "bad\\u{1b}[31mdir";
  EXPECT_EQ(record(log::Level::Error, "Error opening Git repository for \"" + shown +
                                          "\": could not find repository from '" + shown +
                                          "' (class 6, code -3)"),
            log);
}

TEST(GitDiscovery, ANestedRepositoryAnswersWhenItComesFirst) {
  GitSandbox sandbox;
  sandbox.init_repo("outer", {"o=1\n"});
  sandbox.init_repo("outer/nested", {"n=1\n", "m=1\n"});
  sandbox.dir().write("outer/nested/n", "2\n");
  const std::string outer = sandbox / "outer";
  const std::string nested = sandbox / "outer/nested";

  // The outer argument covers the nested one, which is then not opened at all: the outer
  // repository answers for the nested one's files and sees it as an untracked directory.
  const GitRepoCache outer_first = cache_for({outer, nested});
  ASSERT_EQ(1u, outer_first.repositories().size());
  EXPECT_EQ("--", letters(outer_first.status_for_path(nested + "/n", false)));
  EXPECT_EQ("-N", letters(outer_first.status_for_path(nested, true)));

  // With the inner argument first, nothing covers it yet, so it is opened; the outer one then has
  // a different work tree and gets an entry of its own. Entries are in the order of discovery,
  // which makes the outer one number 1.
  const GitRepoCache nested_first = cache_for({nested, outer});
  ASSERT_EQ(2u, nested_first.repositories().size());
  EXPECT_EQ(sandbox / "outer/", nested_first.repositories()[1]->workdir());
  EXPECT_EQ("-M", letters(nested_first.status_for_path(nested + "/n", false)));
  EXPECT_EQ("-M", letters(nested_first.status_for_path(nested, true)));
  EXPECT_EQ("-M", letters(nested_first.directory(nested).status("n", false)));
  // In the outer directory's lookup, the nested repository still answers for its own path.
  const GitDirectoryLookup lookup = nested_first.directory(outer);
  EXPECT_EQ(nested_first.status_for_path(nested, true), lookup.status("nested", true));
  EXPECT_EQ("-M", letters(lookup.status("nested", true)));
  // Unchanged in the outer repository. The modified file of the nested one does not reach its
  // neighbours' answers.
  EXPECT_EQ("--", letters(lookup.status("o", false)));
  EXPECT_EQ("-I", letters(lookup.status(".git", true)));
}

TEST(GitDiscovery, AnArgumentInsideARepositoryFindsItAndAnOutsideOneDoesNot) {
  GitSandbox sandbox;
  sandbox.init_repo("repo", {"sub/file=1\n"});
  sandbox.dir().write("repo/sub/file", "2\n");
  sandbox.dir().build({"outside/file"});
  const std::string file = sandbox / "repo/sub/file";
  // The first argument is a file two levels below the work tree's root: discovery goes up from it
  // until it finds the repository.
  const GitRepoCache cache = cache_for({file, sandbox / "outside"});
  ASSERT_EQ(1u, cache.repositories().size());
  EXPECT_EQ(sandbox / "repo/", cache.repositories()[0]->workdir());
  EXPECT_EQ(std::vector<std::string>{sandbox / "outside"}, cache.gitless_paths());
  EXPECT_EQ("-M", letters(cache.status_for_path(file, false)));
  EXPECT_EQ("--", letters(cache.status_for_path(sandbox / "outside/file", false)));
}

TEST(GitDir, TheRepositoryOfGitDirComesFirstAndTakesItsWorkTree) {
  GitSandbox sandbox;
  sandbox.init_repo("repo", {"f=1\n"});
  sandbox.dir().write("repo/f", "2\n");
  const std::string git_dir = sandbox / "repo/.git";
  std::optional<GitRepoCache> cache;
  const std::string log = log::captured_log(log::Level::Debug, [&] {
    cache = build_git_cache({sandbox / "repo"}, git_dir, kStatusParts, kGitWait);
  });
  ASSERT_TRUE(cache);
  ASSERT_EQ(1u, cache->repositories().size());
  // The path of GIT_DIR is the entry's query path because it is opened before the arguments; the
  // argument is merged into that entry when its work tree turns out to be the same.
  EXPECT_EQ(git_dir, cache->repositories()[0]->query_path());
  EXPECT_EQ(std::vector<std::string>{sandbox / "repo"}, cache->repositories()[0]->merged_paths());
  EXPECT_THAT(
      log, HasSubstr(record(log::Level::Info, "Opening Git repository for " + shown_path(git_dir) +
                                                  " (NO_SEARCH | NO_DOTGIT)") +
                     record(log::Level::Debug, "Opened GIT_DIR repo")));
  EXPECT_EQ("-M", letters(cache->status_for_path(sandbox / "repo/f", false)));
}

// A work tree whose repository lives elsewhere: discovery from the work tree finds nothing,
// and the repository that GIT_DIR names answers for it.
TEST(GitDir, ASeparateRepositoryAnswersForItsWorkTree) {
  GitSandbox sandbox;
  sandbox.dir().build({"wt/f=1\n", "wt/sub/g=1\n", "elsewhere/h"});
  // Given a work tree, git init records it in the new repository's configuration, so opening
  // store.git alone later is enough to find wt.
  sandbox.git("", {"--git-dir=store.git", "--work-tree=wt", "init", "-q", "-b", "main"});
  sandbox.git("", {"--git-dir=store.git", "--work-tree=wt", "add", "-A"});
  sandbox.git("", {"--git-dir=store.git", "--work-tree=wt", "commit", "-q", "-m", "x"});
  sandbox.dir().write("wt/f", "2\n");
  sandbox.dir().write("wt/sub/new", "");
  const std::string store = sandbox / "store.git";
  // Neither wt/sub nor wt has a repository at or above it to be discovered; both are merged
  // because they lie in the work tree of the store, while elsewhere lies outside it and stays
  // gitless.
  const GitRepoCache cache =
      cache_for({sandbox / "wt/sub", sandbox / "wt", sandbox / "elsewhere"}, store);
  ASSERT_EQ(1u, cache.repositories().size());
  EXPECT_EQ(sandbox / "wt/", cache.repositories()[0]->workdir());
  EXPECT_EQ((std::vector<std::string>{sandbox / "wt/sub", sandbox / "wt"}),
            cache.repositories()[0]->merged_paths());
  EXPECT_EQ(std::vector<std::string>{sandbox / "elsewhere"}, cache.gitless_paths());
  EXPECT_EQ("-M", letters(cache.status_for_path(sandbox / "wt/f", false)));
  EXPECT_EQ("-N", letters(cache.status_for_path(sandbox / "wt/sub", true)));
  EXPECT_EQ("--", letters(cache.status_for_path(sandbox / "elsewhere/h", false)));

  // GIT_DIR must name a repository itself, as nothing is searched for around it. A plain work tree
  // without one therefore gives no entry.
  const GitRepoCache not_a_repository = cache_for({sandbox / "wt"}, sandbox / "wt");
  EXPECT_TRUE(not_a_repository.repositories().empty());
  EXPECT_EQ((std::vector<std::string>{sandbox / "wt"}), not_a_repository.gitless_paths())
      << "GIT_DIR came back gitless, and the same argument is then skipped";
}

// However many threads ask at once, the status list is collected once, and only for the
// repositories asked about.
TEST(GitCache, EachRepositoryIsQueriedOnceLazily) {
  GitSandbox sandbox;
  std::vector<std::string_view> files;
  // Owns the texts that `files` only views, so it must outlive them. It is filled completely
  // before the views are made, because growing the vector moves its strings.
  std::vector<std::string> names;
  for (int i = 0; i < 50; ++i)
    names.push_back("f" + std::to_string(i) + "=1\n");
  files.assign(names.begin(), names.end());
  sandbox.init_repo("asked", files);
  sandbox.init_repo("unasked", {"g=1\n"});
  for (int i = 0; i < 50; i += 2)
    sandbox.dir().write("asked/f" + std::to_string(i), "2\n");
  const GitRepoCache cache = cache_for({sandbox / "asked", sandbox / "unasked"});
  // The threads only count wrong answers; the check is made once, after they have been joined.
  std::atomic<int> wrong{0};
  const std::string log = log::captured_log(log::Level::Debug, [&] {
    std::vector<std::thread> workers;
    for (int t = 0; t < 8; ++t) {
      workers.emplace_back([&, t] {
        const GitDirectoryLookup lookup = cache.directory(sandbox / "asked");
        for (int i = 0; i < 50; ++i) {
          // Each thread asks about the 50 files in turn from a different start, thread 3 from f21
          // for example, so that the first questions, which compete to collect the list, are about
          // different files. Files with even numbers were modified above.
          const std::string name = "f" + std::to_string((i + t * 7) % 50);
          const bool modified = ((i + t * 7) % 50) % 2 == 0;
          const std::string expected = modified ? "-M" : "--";
          if (letters(lookup.status(name, false)) != expected ||
              letters(cache.status_for_path(sandbox / "asked/" + name, false)) != expected)
            ++wrong;
        }
      });
    }
    for (std::thread& worker : workers)
      worker.join();
  });
  EXPECT_EQ(0, wrong.load());
  const std::string workdir = shown_path(sandbox / "asked/");
  const std::string first =
      record(log::Level::Debug, "Querying Git repo " + workdir + " for the first time") +
      record(log::Level::Info, "Getting Git statuses for repo with workdir " + workdir);
  // Position 0 means that these two records open the log, one right after the other: the other
  // threads wait for the list and log nothing before it is being collected.
  EXPECT_EQ(0u, log.find(first)) << log.substr(0, 400);
  EXPECT_EQ(std::string::npos, log.find("for the first time", first.size()));
  const std::string cached =
      record(log::Level::Debug, "Git repo " + workdir + " has been found in cache");
  std::size_t count = 0;
  for (std::size_t at = log.find(cached); at != std::string::npos; at = log.find(cached, at + 1))
    ++count;
  // 8 threads ask about 50 files in two ways, 800 questions in all. One of them collects the list,
  // and the other 799 find it in the cache.
  EXPECT_EQ(8u * 50 * 2 - 1, count);
  EXPECT_TRUE(cache.repositories()[0]->queried());
  EXPECT_FALSE(cache.repositories()[1]->queried());
}

TEST(GitCache, AStatusThatCannotBeReadIsLoggedOnceAndShowsNothing) {
  GitSandbox sandbox;
  sandbox.init_repo("repo", {"f=1\n", ".gitignore=*.log\n"});
  sandbox.dir().build({"repo/f=2\n", "repo/x.log"});
  // Spoils the index only. The repository can still be opened, so the cache is built as usual and
  // the error comes with the first question.
  sandbox.dir().write("repo/.git/index", "garbage\n");
  const GitRepoCache cache = cache_for({sandbox / "repo"});
  std::vector<std::string> answers;
  const std::string log = log::captured_log(log::Level::Error, [&] {
    // "repo/" has five characters, so path[5] is the first one of the name, and a dot there picks
    // out .git, the only directory of the three.
    for (const char* path : {"repo/f", "repo/x.log", "repo/.git"})
      answers.push_back(letters(cache.status_for_path(sandbox / path, path[5] == '.')));
  });
  // Even .git, which is otherwise ignored, shows nothing, so a failed query cannot make entries
  // disappear from a listing.
  EXPECT_EQ((std::vector<std::string>{"--", "--", "--"}), answers)
      << "nothing is shown, and nothing hidden as ignored";
  EXPECT_THAT(log, HasSubstr(record_start(log::Level::Error,
                                          "Error looking up Git statuses: failed to read index")));
  // One line for three questions: the failure is kept like an answer, and the query is not tried
  // again.
  EXPECT_EQ(1u, std::count(log.begin(), log.end(), '\n'));
  EXPECT_TRUE(cache.repositories()[0]->queried());
}

TEST(GitCache, NamesWithControlCharactersAreLookedUpByTheirBytes) {
  GitSandbox sandbox;
  sandbox.init_repo("repo", {"tracked\x1b]0;x\x07=1\n"});
  sandbox.dir().write("repo/tracked\x1b]0;x\x07", "2\n");
  sandbox.dir().write("repo/new\n", "");
  const GitRepoCache cache = cache_for({sandbox / "repo"});
  const GitDirectoryLookup lookup = cache.directory(sandbox / "repo");
  EXPECT_EQ("-M", letters(lookup.status("tracked\x1b]0;x\x07", false)));
  EXPECT_EQ("-N", letters(lookup.status("new\n", false)));
  const std::string log =
      log::captured_log(log::Level::Trace, [&] { (void)lookup.status("new\n", false); });
  // The name asked about ends in a raw line break, which would split a log record in two if it
  // were written as it is.
  EXPECT_THAT(log, Not(HasSubstr("new\n")));
}

TEST(GitWait, EachQuestionWaitsForAPipeOnlyAsLongAsItsListingSays) {
  // A named pipe where libgit2 opens a file: opening the repository, collecting its
  // statuses and reading a directory row's branch each give up after the wait they are
  // handed, and say so.
  struct Case {
    const char* pipe;
    std::chrono::milliseconds wait;
  };
  // Each pipe stops a different step: config the opening, sub/.gitignore the collecting of
  // statuses, and refs/heads/main the reading of the branch. Two of them are tried with two waits,
  // so that a fixed wait could not pass for the one handed in.
  for (const Case& c : {Case{".git/config", std::chrono::milliseconds(5)},
                        Case{".git/config", std::chrono::milliseconds(40)},
                        Case{"sub/.gitignore", std::chrono::milliseconds(5)},
                        Case{"sub/.gitignore", std::chrono::milliseconds(40)},
                        Case{".git/refs/heads/main", std::chrono::milliseconds(40)}}) {
    GitSandbox sandbox;
    sandbox.init_repo("repo", {"a=1\n", "sub/b=1\n"});
    std::filesystem::remove(sandbox / ("repo/" + std::string(c.pipe)));
    // Opening a named pipe for reading blocks until something opens it for writing, and nothing
    // does here, so only the wait can end the question.
    sandbox.dir().mkfifo(std::string("repo/") + c.pipe);
    const std::string given_up =
        fmt::format("a file of the repository did not open within {} ms", c.wait.count());
    const std::string where = fmt::format("{} with {} ms", c.pipe, c.wait.count());
    const std::string log = log::captured_log(log::Level::Error, [&] {
      const GitRepoCache cache =
          build_git_cache({sandbox / "repo"}, std::nullopt, kStatusParts, c.wait);
      EXPECT_EQ("--", letters(cache.status_for_path(sandbox / "repo/a", false))) << where;
      // Giving up leaves the row's information at its default, without a branch or a status.
      EXPECT_EQ(SubdirRepoInfo{},
                subdir_repo_info(sandbox / "repo", true, /*ask_status=*/true, c.wait))
          << where;
    });
    EXPECT_THAT(log, HasSubstr(given_up)) << where;
  }
}

TEST(GitWait, AQuestionWithALongWaitIsNotCutShortByAnotherWithAShortOne) {
  GitSandbox sandbox;
  for (const char* repo : {"patient", "hasty"}) {
    sandbox.init_repo(repo, {"a=1\n"});
    std::filesystem::remove(sandbox / (std::string(repo) + "/.git/config"));
    sandbox.dir().mkfifo(std::string(repo) + "/.git/config");
  }
  const std::string log = log::captured_log(log::Level::Error, [&] {
    std::atomic<bool> patient_done{false};
    std::thread patient([&] {
      (void)build_git_cache({sandbox / "patient"}, std::nullopt, kStatusParts,
                            std::chrono::hours(1));
      patient_done = true;
    });
    (void)build_git_cache({sandbox / "hasty"}, std::nullopt, kStatusParts,
                          std::chrono::milliseconds(5));
    // EXPECT and not ASSERT: returning early would destroy a thread that has not been joined,
    // which ends the process.
    EXPECT_FALSE(patient_done) << "the hasty question's wait was applied to the patient one";
    // A writer lets each open of the patient pipe through; closed at once, it reads as empty.
    const std::string pipe = sandbox / "patient/.git/config";
    while (!patient_done) {
      // With O_NONBLOCK this open fails at once while there is no reader, instead of blocking. The
      // loop repeats it because the configuration may be opened more than once before the patient
      // question is done.
      const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0)
        ::close(fd);
      std::this_thread::yield();
    }
    patient.join();
  });
  EXPECT_THAT(log, HasSubstr("did not open within 5 ms"));
  // 3600000 ms is the patient question's hour: it must end because its pipe was opened and not
  // because it gave up.
  EXPECT_THAT(log, Not(HasSubstr("did not open within 3600000 ms")));
}

}  // namespace
}  // namespace kiv::fs::feature
