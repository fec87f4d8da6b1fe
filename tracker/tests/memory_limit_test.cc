// pelto under a memory limit that a huge window title goes past: the command fails like any
// other, and the data file stays as it was.
#include <gtest/gtest.h>

#include "pelto_e2e.h"

namespace pelto_test {
namespace {

// Runs pelto with `args` in a shell that first limits its address space to `kibibytes`.
e2e::Result PeltoLimited(long kibibytes, std::vector<std::string> args,
                         std::vector<std::string> env) {
  args.insert(
      args.begin(),
      {"-c", "ulimit -v " + std::to_string(kibibytes) + R"( && exec "$0" "$@")", PELTO_BINARY});
  return e2e::run({.program = "/bin/sh", .args = std::move(args), .env = std::move(env)});
}

TEST(MemoryLimit, AFailedAllocationIsAnErrorThatLeavesTheFileAlone) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' shadow memory does not start under an address-space limit";
#endif
  FakeTools tools;
  tools.Answer("wmctrl -l", "0x10 0 h first - Editor\n");
  tools.Answer("xwininfo -id 16 -stats", Xwininfo(0, 0, 10, 10));
  tools.Answer("xdotool getactivewindow", "16\n");
  e2e::TempDir dir;
  // The title alone is about as large as the limit: no reading can hold it.
  const std::string content = R"({"Snapshots":[{"Time":"2024-01-02T03:04:05Z","Windows":[)"
                              R"({"ID":16,"Desktop":0,"Name":")" +
                              std::string(60'000'000, 't') +
                              R"("}],"Active":16,"Visible":[16]}]})"
                              "\n";
  dir.write("data.json", content);
  const std::string file = dir / "data.json";
  const std::vector<std::vector<std::string>> commands = {
      {"show", "-i", file},
      {"show", "-i", file, "-w", "stats"},
      {"track", "-o", file},
  };
  for (const std::vector<std::string>& args : commands) {
    e2e::Result r = PeltoLimited(60'000, args, tools.Env());
    r.err = Masked(r.err);
    EXPECT_TRUE(e2e::Matches(r, {.err = Twice("out of memory"), .status = 1}))
        << args[0] << args.size();
    EXPECT_TRUE(dir.read("data.json") == content) << args[0];
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"data.json"}) << args[0];
  }
}

}  // namespace
}  // namespace pelto_test
