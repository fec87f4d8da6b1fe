#include "lib/process.h"

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "e2e/e2e.h"
#include "pelto_e2e.h"

namespace pelto {
namespace {

TEST(RunProgram, CapturesStandardOutputAndTheExitStatus) {
  struct Case {
    ProgramCall call;
    std::string output;
    std::optional<std::string> failure;
  } cases[] = {
      {{.argv = {"sh", "-c", "echo out; echo err >&2"}}, "out\n", std::nullopt},
      {{.argv = {"sh", "-c", "echo out; echo err >&2", "x"}, .capture = Capture::StdoutAndStderr},
       "out\nerr\n",
       std::nullopt},
      {{.argv = {"sh", "-c", "printf partial; exit 3"}}, "partial", "exit status 3"},
      {{.argv = {"sh", "-c", "kill -TERM $$"}}, "", "signal: Terminated"},
      {{.argv = {"printf", "%s|", "two words", "*", "$HOME"}}, "two words|*|$HOME|", std::nullopt},
      {{.argv = {"cat"}}, "", std::nullopt},  // no input: /dev/null
      {{.argv = {"cat"}, .input = "line 1\nline 2"}, "line 1\nline 2", std::nullopt},
      {{.argv = {"no-such-program-anywhere"}},
       "",
       "cannot run no-such-program-anywhere: No such file or directory"},
  };
  for (const Case& c : cases) {
    ProgramOutput got = RunProgram(c.call);
    EXPECT_EQ(got.output, c.output) << c.call.argv[0];
    EXPECT_EQ(got.failure, c.failure) << c.call.argv[0];
  }
}

TEST(RunProgram, LargeInputAndOutputDoNotBlockEachOther) {
  std::string big(4 << 20, 'x');
  ProgramOutput got = RunProgram({.argv = {"cat"}, .input = big});
  EXPECT_EQ(got.failure, std::nullopt);
  EXPECT_EQ(got.output.size(), big.size());
}

TEST(RunProgram, AProgramThatStopsReadingDoesNotEndTheCaller) {
  ProgramOutput got =
      RunProgram({.argv = {"sh", "-c", "exit 0"}, .input = std::string(1 << 20, 'y')});
  EXPECT_EQ(got.failure, std::nullopt);
  got = RunProgram({.argv = {"head", "-c", "3"}, .input = std::string(1 << 20, 'z')});
  EXPECT_EQ(got.output, "zzz");
}

TEST(RunProgram, AProgramPastItsLimitsIsKilledWithWhatItStarted) {
  using namespace std::chrono_literals;
  e2e::TempDir dir;
  const std::string pid_file = dir / "pid";
  struct Case {
    const char* what;
    std::string script;
    std::string failure;
    std::chrono::milliseconds limit = std::chrono::milliseconds(300);
  } cases[] = {
      {"hangs", "sleep 1000 & echo $! > '" + pid_file + "'; wait",
       "killed: still running after 1 s", 1000ms},
      {"leaves a child holding its output", "sleep 1000 & echo $! > '" + pid_file + "'",
       "killed: still running after 300 ms"},
      {"closes its output and goes on", "exec >&-; sleep 1000 & echo $! > '" + pid_file + "'; wait",
       "killed: still running after 300 ms"},
      {"never stops writing", "sleep 1000 & echo $! > '" + pid_file + "'; exec yes",
       "killed: more than 1 MiB of output"},
  };
  for (const Case& c : cases) {
    ::unlink(pid_file.c_str());
    ProgramOutput got = RunProgram(
        {.argv = {"sh", "-c", c.script}, .time_limit = c.limit, .output_limit = size_t{1} << 20});
    EXPECT_EQ(got.failure, c.failure) << c.what;
    EXPECT_LE(got.output.size(), size_t{1} << 20) << c.what;
    std::ifstream in(pid_file);
    pid_t child = 0;
    ASSERT_TRUE(in >> child) << c.what;
    EXPECT_TRUE(e2e::wait_until([&] { return pelto_test::ProcessEnded(child); })) << c.what;
  }
}

}  // namespace
}  // namespace pelto
