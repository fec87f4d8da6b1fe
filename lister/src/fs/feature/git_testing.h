// For the git tests: repositories made with the git command line in temporary directories,
// and a libgit2 that reads no configuration of the machine or user running the tests.
#pragma once

#include <git2.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/e2e.h"
#include "fs/feature/git.h"

namespace kiv::fs::feature::testing {

/// How many queries at once a test's cache collects a status list as: the tests'
/// repositories are too small to be split, so any count gives the same answers.
inline constexpr unsigned kStatusParts = 4;

/// How long a test's git question may wait for one file: far more than any regular file of a
/// test's repository takes, however loaded the machine. The tests of named pipes pass a short
/// bound of their own.
inline constexpr std::chrono::milliseconds kGitWait{60'000};

/// Makes the libgit2 of this process blind to the git configuration and variables of the
/// machine running the tests (which could ignore files or move repositories); once.
inline void isolate_libgit2() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (const char* name :
         {"GIT_DIR", "GIT_WORK_TREE", "GIT_CEILING_DIRECTORIES", "GIT_DISCOVERY_ACROSS_FILESYSTEM",
          "GIT_INDEX_FILE", "GIT_OBJECT_DIRECTORY", "GIT_ALTERNATE_OBJECT_DIRECTORIES",
          "GIT_NAMESPACE", "GIT_COMMON_DIR"})
      ::unsetenv(name);
    if (!ensure_libgit2())
      throw std::runtime_error("libgit2 could not be initialised");
    for (const int level : {GIT_CONFIG_LEVEL_SYSTEM, GIT_CONFIG_LEVEL_XDG, GIT_CONFIG_LEVEL_GLOBAL})
      git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, level, "/nonexistent-kiv-test-config");
  });
}

/// A temporary directory in which tests make repositories with the git command line, which
/// likewise reads only the configuration given here.
class GitSandbox {
 public:
  GitSandbox() {
    isolate_libgit2();
    dir_.mkdir("home");
    char* resolved = ::realpath(dir_.path().c_str(), nullptr);
    root_ = resolved;
    ::free(resolved);
  }

  /// The sandbox's canonical path.
  const std::string& root() const { return root_; }
  /// The canonical path of `rel` inside it.
  std::string operator/(std::string_view rel) const { return root_ + "/" + std::string(rel); }
  const e2e::TempDir& dir() const { return dir_; }

  /// Runs git in `cwd` (relative to the sandbox) and returns its output; throws when it fails.
  std::string git(std::string_view cwd, std::vector<std::string> args) const {
    e2e::Command command{"/usr/bin/git", std::move(args)};
    command.env = e2e::minimal_env();
    for (const char* variable :
         {"GIT_CONFIG_NOSYSTEM=1", "GIT_AUTHOR_NAME=Kiv Test", "GIT_AUTHOR_EMAIL=kiv@example.org",
          "GIT_COMMITTER_NAME=Kiv Test", "GIT_COMMITTER_EMAIL=kiv@example.org",
          "GIT_AUTHOR_DATE=2024-01-02T03:04:05Z", "GIT_COMMITTER_DATE=2024-01-02T03:04:05Z"})
      command.env.emplace_back(variable);
    command.env.push_back("HOME=" + (*this / "home"));
    command.cwd = *this / cwd;
    const e2e::Result result = e2e::run(command);
    if (result.status != 0) {
      std::string line = "git";
      for (const std::string& arg : command.args)
        line += " " + arg;
      throw std::runtime_error(line + " in " + command.cwd + " failed: " + result.err);
    }
    return result.out;
  }

  /// kiv run in the sandbox with `args`, reading no git configuration but the sandbox's.
  e2e::Command kiv(std::vector<std::string> args, const std::vector<std::string>& env = {}) const {
    e2e::Command command{.program = KIV_BINARY, .args = std::move(args), .env = e2e::minimal_env()};
    command.env.push_back("HOME=" + (*this / "home"));
    command.env.push_back("XDG_CONFIG_HOME=" + (*this / "home/.config"));
    command.env.insert(command.env.end(), env.begin(), env.end());
    command.cwd = root_;
    command.stdin_null = true;
    return command;
  }

  /// A repository at `rel` whose file "f" is in conflict: changed on "main" and on the branch
  /// "other", whose merge stopped at the conflict. `more` are further committed files.
  void make_conflict(std::string_view rel, std::vector<std::string_view> more = {}) const {
    more.insert(more.begin(), "f=base\n");
    init_repo(rel, more);
    git(rel, {"checkout", "-q", "-b", "other"});
    dir_.write(std::string(rel) + "/f", "theirs\n");
    git(rel, {"commit", "-q", "-am", "theirs"});
    git(rel, {"checkout", "-q", "main"});
    dir_.write(std::string(rel) + "/f", "ours\n");
    git(rel, {"commit", "-q", "-am", "ours"});
    bool stopped = false;
    try {
      git(rel, {"merge", "-q", "other"});
    } catch (const std::runtime_error&) {
      stopped = true;
    }
    if (!stopped)
      throw std::runtime_error("the merge in " + std::string(rel) + " did not stop");
  }

  /// A new repository at `rel` on the branch "main", holding `files` (entries as
  /// `TempDir::build` takes them) in one commit; none for an empty `files`.
  void init_repo(std::string_view rel, const std::vector<std::string_view>& files) const {
    dir_.mkdir(rel);
    git(rel, {"init", "-q", "-b", "main"});
    if (files.empty())
      return;
    std::vector<std::string> inside;
    for (std::string_view file : files)
      inside.push_back(std::string(rel) + "/" + std::string(file));
    dir_.build(std::vector<std::string_view>(inside.begin(), inside.end()));
    git(rel, {"add", "-A"});
    git(rel, {"commit", "-q", "-m", "initial"});
  }

 private:
  e2e::TempDir dir_;
  std::string root_;
};

/// One run of kiv in a sandbox to check: what it shows, its arguments, what it must produce
/// and the variables it gets besides the sandbox's.
struct GitCase {
  const char* what;
  std::vector<std::string> args;
  e2e::Expected expected;
  std::vector<std::string> env = {};
};

/// Runs each case in `sandbox` and checks it.
inline void expect_git_cases(const GitSandbox& sandbox, const std::vector<GitCase>& cases) {
  for (const GitCase& c : cases)
    EXPECT_TRUE(e2e::Matches(e2e::run(sandbox.kiv(c.args, c.env)), c.expected)) << c.what;
}

/// Goes into `dir` for the length of a test, for arguments that are relative paths.
class InDirectory {
 public:
  explicit InDirectory(const std::string& dir) : saved_(::getcwd(nullptr, 0)) {
    if (::chdir(dir.c_str()) != 0)
      throw std::runtime_error("chdir " + dir);
  }
  ~InDirectory() {
    if (saved_) {
      (void)::chdir(saved_);
      ::free(saved_);
    }
  }
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  char* saved_;
};

/// The two status letters, as the git column shows them.
inline std::string letters(GitFileStatus status) {
  static constexpr char kLetters[] = "-NMDRTIU";
  return {kLetters[static_cast<int>(status.staged)], kLetters[static_cast<int>(status.unstaged)]};
}

}  // namespace kiv::fs::feature::testing
