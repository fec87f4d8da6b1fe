// What no setting and no shortage of memory may do: abort kiv without a message and a status.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/e2e.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The address and thread sanitizers reserve more address space than any of these limits
// leaves.
constexpr bool LIMITS_APPLY = false;
#else
constexpr bool LIMITS_APPLY = true;
#endif

// kiv run with its address space limited (by prlimit, which sets the limit and then starts it).
e2e::Command kiv_under_limit(const e2e::TempDir& dir, std::size_t address_space_kib,
                             std::vector<std::string> args, std::vector<std::string> env = {}) {
  std::string program = KIV_BINARY;
  if (LIMITS_APPLY) {
    args.insert(args.begin(), {"--as=" + std::to_string(address_space_kib * 1024), program});
    program = "/usr/bin/prlimit";
  }
  e2e::Command command{
      .program = program, .args = std::move(args), .env = e2e::minimal_env(), .cwd = dir.path()};
  command.env.insert(command.env.end(), env.begin(), env.end());
  command.stdin_null = true;
  return command;
}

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
  // Enough names that listing them needs megabytes more than starting does.
  e2e::TempDir dir;
  for (int i = 0; i < 40000; ++i)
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

}  // namespace
