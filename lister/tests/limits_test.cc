// What no setting and no shortage of memory may do: abort kiv without a message and a status.
#include <algorithm>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/e2e.h"
#include "fs/feature/git_testing.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers reserve more address space than any of these limits leaves.
constexpr bool LIMITS_APPLY = false;
#else
constexpr bool LIMITS_APPLY = true;
#endif

// `command` run with its address space limited (by prlimit, which sets the limit and then
// starts it).
e2e::Command under_limit(e2e::Command command, std::size_t address_space_kib) {
  if (LIMITS_APPLY) {
    command.args.insert(command.args.begin(),
                        {"--as=" + std::to_string(address_space_kib * 1024), command.program});
    command.program = "/usr/bin/prlimit";
  }
  return command;
}

// kiv run in `dir` with its address space limited.
e2e::Command kiv_under_limit(const e2e::TempDir& dir, std::size_t address_space_kib,
                             std::vector<std::string> args, std::vector<std::string> env = {}) {
  e2e::Command command{
      .program = KIV_BINARY, .args = std::move(args), .env = e2e::minimal_env(), .cwd = dir.path()};
  command.env.insert(command.env.end(), env.begin(), env.end());
  command.stdin_null = true;
  return under_limit(std::move(command), address_space_kib);
}

// A repository of `folders` folders of `files` files each, committed, with one file changed
// and one ignored, so that every git column has something to say.
void build_large_repo(const kiv::fs::feature::testing::GitSandbox& sandbox, int folders,
                      int files) {
  std::vector<std::string> entries = {".gitignore=ignored\n"};
  for (int folder = 0; folder < folders; ++folder) {
    for (int file = 0; file < files; ++file)
      entries.push_back("folder-" + std::to_string(folder) + "/file-" + std::to_string(file));
  }
  sandbox.init_repo("repo", std::vector<std::string_view>(entries.begin(), entries.end()));
  sandbox.dir().build({"repo/folder-0/file-0=changed\n", "repo/ignored"});
}

// The listings of a repository that ask git, and one that asks nothing of it but reads the
// whole tree.
const std::vector<std::vector<std::string>> kRepoListings = {
    {"-l", "--git", "repo/folder-1"},
    {"-lR", "--git", "repo"},
    {"-l", "--git-repos", "."},
    {"-lT", "repo"},
};

TEST(Limits, IconSpacingIsBoundedBeforeAnythingIsListed) {
  e2e::TempDir dir;
  dir.build({"a"});
  const std::string refused =
      "kiv: Value \"4294967295\" not valid for environment variable ZOL_ICON_SPACING: number too "
      "large (at most 256)\n";
  // Four gigabytes of spaces per name once aborted kiv under a limit like this one.
  EXPECT_TRUE(e2e::Matches(
      e2e::run(kiv_under_limit(dir, 256 * 1024, {"--icons"}, {"ZOL_ICON_SPACING=4294967295"})),
      {.err = refused, .status = 3}));
  EXPECT_TRUE(e2e::Matches(
      e2e::run(kiv_under_limit(dir, 256 * 1024, {"--icons", "-1"}, {"ZOL_ICON_SPACING=256"})),
      {.out = "\xef\x80\x96" + std::string(256, ' ') + "a\n"}));
}

TEST(Limits, RunningOutOfMemoryEndsWithAMessageAndAStatus) {
  if (!LIMITS_APPLY)
    GTEST_SKIP() << "the sanitizers reserve more address space than any limit leaves";
  // Enough names that listing them needs megabytes more than starting does: several of the
  // limits below leave too little for the listing.
  e2e::TempDir dir;
  for (int i = 0; i < 10000; ++i)
    dir.write("a-file-with-a-name-long-enough-to-count-" + std::to_string(i));
  // From a limit too low to load the program up to one that lists it all, in small steps:
  // somewhere between, the listing runs out of memory, and it must say so.
  int refused = 0;
  for (std::size_t kib = 4096; kib <= 96 * 1024; kib += kib / 8) {
    const e2e::Result started = e2e::run(kiv_under_limit(dir, kib, {"--version"}));
    if (started.status != 0)
      continue;
    const e2e::Result listed = e2e::run(kiv_under_limit(dir, kib, {"-1"}));
    if (listed.status == 0) {
      EXPECT_EQ("", listed.err) << kib << " KiB";
      break;
    }
    EXPECT_TRUE(e2e::Matches(
        listed, {.out = listed.out, .err = "Cannot allocate memory (os error 12)\n", .status = 1}))
        << kib << " KiB";
    ++refused;
  }
  EXPECT_GT(refused, 0) << "no limit made the listing run out of memory";
}

TEST(Limits, ThreadsAndArenasLeaveRoomForTheListing) {
  if (!LIMITS_APPLY)
    GTEST_SKIP() << "the sanitizers reserve more address space than any limit leaves";
  kiv::fs::feature::testing::GitSandbox sandbox;
  // Folders enough that the tree's workers all read at once, and an index large enough for
  // the status query to be split among threads.
  build_large_repo(sandbox, 20, 1000);
  // A thread stack and a malloc arena per CPU once reserved more than these limits, which
  // the listings themselves fit in many times over.
  for (const std::vector<std::string>& args : kRepoListings) {
    const e2e::Result unlimited = e2e::run(sandbox.kiv(args));
    ASSERT_EQ(0, unlimited.status) << args[0] << " " << args[1] << "\n" << unlimited.err;
    for (const std::size_t kib : {300'000, 600'000, 1'000'000}) {
      EXPECT_TRUE(
          e2e::Matches(e2e::run(under_limit(sandbox.kiv(args), kib)), {.out = unlimited.out}))
          << args[0] << " " << args[1] << " under " << kib << " KiB";
    }
  }
}

TEST(Limits, GitRunningOutOfMemoryLeavesTheGitColumnsOut) {
  if (!LIMITS_APPLY)
    GTEST_SKIP() << "the sanitizers reserve more address space than any limit leaves";
  kiv::fs::feature::testing::GitSandbox sandbox;
  // An index large enough for the status query to be split among threads.
  build_large_repo(sandbox, 4, 1000);
  // From a limit too low to start up to one that lists it all: somewhere between, libgit2
  // runs out of memory (once by recursing in its own out-of-memory report until the stack
  // ran out). The listing then goes on without git, or stops with a message; never a signal.
  // Each listing is swept on a thread of its own: its runs are processes of their own.
  std::vector<std::thread> sweeps;
  for (const std::vector<std::string>& args : kRepoListings) {
    sweeps.emplace_back([&sandbox, &args] {
      const e2e::Result unlimited = e2e::run(sandbox.kiv(args));
      ASSERT_EQ(0, unlimited.status) << args[0] << " " << args[1] << "\n" << unlimited.err;
      const std::size_t rows =
          static_cast<std::size_t>(std::count(unlimited.out.begin(), unlimited.out.end(), '\n'));
      for (std::size_t kib = 12 * 1024; kib <= 40 * 1024; kib += 512) {
        const e2e::Result listed = e2e::run(under_limit(sandbox.kiv(args), kib));
        const std::string what = args[0] + " " + args[1] + " under " + std::to_string(kib) + " KiB";
        ASSERT_EQ(0, listed.signal) << what << "\n" << listed.err;
        if (listed.status == 0) {
          EXPECT_EQ(rows, static_cast<std::size_t>(
                              std::count(listed.out.begin(), listed.out.end(), '\n')))
              << what;
        } else {
          EXPECT_EQ(1, listed.status) << what;
          EXPECT_FALSE(listed.err.empty()) << what;
        }
      }
    });
  }
  for (std::thread& sweep : sweeps)
    sweep.join();
}

}  // namespace
