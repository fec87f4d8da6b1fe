// A named pipe where libgit2 expects a file of a repository: the listing must not wait for
// it. The repository then answers as one that failed: no statuses, or no repository at all
// when it cannot even be opened.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/e2e.h"
#include "fs/feature/git_testing.h"

namespace {

using kiv::fs::feature::testing::GitSandbox;

std::vector<std::string> with_no_metadata(std::vector<std::string> args) {
  for (const char* flag : {"--no-permissions", "--no-filesize", "--no-user", "--no-time"})
    args.emplace_back(flag);
  return args;
}

struct Pipe {
  const char* path;  // inside the work tree
  bool opens;        // the repository can still be opened (the pipe is read later, if at all)
  bool has_branch;   // its branch can still be read
};

TEST(GitPipes, ARepositoryWhoseFileIsAPipeAnswersNothingAndNeverHangs) {
  // Every file libgit2 opens without asking what it is: those of the repository itself, a
  // reference, and the ignore files of the work tree at the top and further down.
  const std::vector<Pipe> pipes = {
      {".git/index", true, true},        {".git/config", false, false},
      {".git/info/exclude", true, true}, {".git/refs/heads/main", true, false},
      {".git/HEAD", false, false},       {".gitignore", true, true},
      {"sub/.gitignore", true, true},
  };
  for (const Pipe& pipe : pipes) {
    GitSandbox sandbox;
    sandbox.init_repo("r", {"a=1\n", "sub/b=1\n"});
    std::filesystem::remove(sandbox / ("r/" + std::string(pipe.path)));
    sandbox.dir().mkfifo(std::string("r/") + pipe.path);
    const std::string git = pipe.opens ? "-- " : "";
    const std::vector<std::pair<std::vector<std::string>, std::string>> listings = {
        {with_no_metadata({"-l", "--git-repos", "."}), "- - home\n- - r\n"},
        {with_no_metadata({"-l", "--git-repos-no-status", "."}),
         pipe.has_branch ? "- -    home\n~ main r\n" : "- - home\n- - r\n"},
        {with_no_metadata({"-l", "--git", "r"}), git + "a\n" + git + "sub\n"},
        {with_no_metadata({"-lR", "--git", "r"}),
         git + "a\n" + git + "sub\n\nr/sub:\n" + git + "b\n"},
        {with_no_metadata({"-lT", "--git", "r"}),
         git + "r\n" + git + "├── a\n" + git + "└── sub\n" + git + "   └── b\n"},
        {{"--git-ignore", "-R", "r"}, "a\nsub\n\nr/sub:\nb\n"},
        {{"-T", "--git", "r"}, "r\n├── a\n└── sub\n   └── b\n"},
    };
    for (const auto& [args, out] : listings) {
      e2e::Command command = sandbox.kiv(args, {"ZOL_GIT_TIMEOUT=20"});
      // A guard against the hang itself, not a measure of speed.
      command.timeout = std::chrono::seconds(30);
      EXPECT_TRUE(e2e::Matches(e2e::run(command), {.out = out}))
          << pipe.path << " with " << args[0] << " " << args[1];
    }
  }
}

}  // namespace
