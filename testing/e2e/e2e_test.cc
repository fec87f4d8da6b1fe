// The harness itself: exact environments, streams, terminals, users and comparisons.
#include "e2e/e2e.h"

#include <gtest/gtest.h>

namespace {

// Checks the harness by running small shell scripts through it and comparing streams, exit status,
// signal, user and terminal size with exact expectations. Scripts go through sh(), which gives
// them PATH as their whole environment; a test then adjusts fields of the Command before passing
// it to run() or Background. Fixtures live in a TempDir that has to outlive the runs using it.
e2e::Command sh(std::string script) {
  return e2e::Command{
      .program = "/bin/sh", .args = {"-c", std::move(script)}, .env = e2e::minimal_env()};
}

TEST(Run, CapturesStreamsStatusAndExactEnvironment) {
  // The environment holds just PATH and ONLY, so printenv HOME fails and the fallback prints "no
  // home".
  auto command = sh("printenv ONLY; printenv HOME || echo no home; echo oops >&2; exit 3");
  command.env.push_back("ONLY=this");
  EXPECT_TRUE(
      e2e::Matches(e2e::run(command), {.out = "this\nno home\n", .err = "oops\n", .status = 3}));
}

TEST(Run, FeedsStandardInputAndRunsInTheGivenDirectory) {
  e2e::TempDir dir;
  dir.build({"sub/", "sub/file.txt=hello"});
  auto command = sh("cat; cat file.txt; pwd");
  command.cwd = dir / "sub";
  // More than a Linux pipe holds by default (65536 bytes), so run() must read output while still
  // writing input, or both sides would block.
  command.stdin_data = std::string(200000, 'x');
  auto result = e2e::run(command);
  EXPECT_TRUE(
      e2e::Matches(result, {.out = std::string(200000, 'x') + "hello" + dir.path() + "/sub\n"}));
}

TEST(Run, PutsStandardOutputOnATerminalOfTheGivenSize) {
  // stty takes the size from its standard input, hence <&1, and prints rows before columns.
  auto command = sh("stty size <&1; test -t 1 && echo tty; test -t 2 || echo notty >&2");
  command.terminal = e2e::Terminal{.columns = 132, .rows = 7};
  EXPECT_TRUE(e2e::Matches(e2e::run(command), {.out = "7 132\ntty\n", .err = "notty\n"}));
}

TEST(Run, ReportsSignalsAndBlockedSigpipe) {
  EXPECT_TRUE(e2e::Matches(e2e::run(sh("kill -TERM $$")), {.status = -1, .signal = SIGTERM}));
  auto blocked = sh("exec grep SigBlk /proc/self/status");
  blocked.block_sigpipe = true;
  // SIGPIPE is signal 13, bit 12 of the mask: 0x1000. Another blocked signal would show here too.
  EXPECT_EQ(e2e::run(blocked).out, "SigBlk:\t0000000000001000\n");
}

TEST(Run, DropsRootForAnUnprivilegedUser) {
  e2e::TempDir dir;
  dir.mkdir("closed", 0700);
  auto command = sh("id -u; ls closed >/dev/null 2>&1 || echo denied");
  command.cwd = dir.path();
  command.user = e2e::User::nobody();
  EXPECT_TRUE(
      e2e::Matches(e2e::run(command), {.out = std::to_string(command.user->uid) + "\ndenied\n"}));
}

TEST(Run, RunsACopyOfAProgramTheUserCouldNotReach) {
  e2e::TempDir dir;
  dir.mkdir("closed", 0700);
  dir.write("closed/hello", "#!/bin/sh\nid -u; cat \"$1\"\n", 0700);
  dir.write("closed/data", "first\n", 0600);
  const e2e::User nobody = e2e::User::nobody();
  const std::string data = e2e::reachable(dir / "closed/data", nobody);
  EXPECT_NE(data, dir / "closed/data");
  e2e::Command command{.program = dir / "closed/hello", .args = {data}, .env = e2e::minimal_env()};
  command.user = nobody;
  const std::string uid = std::to_string(nobody.uid);
  EXPECT_TRUE(e2e::Matches(e2e::run(command), {.out = uid + "\nfirst\n"}));
  e2e::Background background(command);
  // The script must end by itself first: stop() would signal a running program and change the
  // result.
  ASSERT_TRUE(e2e::wait_until([&] { return !background.running(); }));
  EXPECT_TRUE(e2e::Matches(background.stop(), {.out = uid + "\nfirst\n"}));

  // A file rewritten since is copied again; one the user can reach is used where it is.
  dir.write("closed/data", "second\n", 0600);
  command.args = {e2e::reachable(dir / "closed/data", nobody)};
  EXPECT_TRUE(e2e::Matches(e2e::run(command), {.out = uid + "\nsecond\n"}));
  EXPECT_EQ(e2e::reachable("/bin/sh", nobody), "/bin/sh");
  EXPECT_THROW(e2e::reachable(dir / "closed", nobody), std::runtime_error);
}

TEST(Matches, ShowsBothSidesWithControlCharactersVisible) {
  e2e::Result actual{.out = "\x1b[1ma\n", .err = "", .status = 1};
  auto verdict = e2e::Matches(actual, {.out = "a\n", .status = 0});
  ASSERT_FALSE(verdict);
  std::string message = verdict.message();
  EXPECT_NE(message.find("exit status: expected 0, actual 1"), std::string::npos) << message;
  EXPECT_NE(message.find("\\x1B[1ma\\n"), std::string::npos) << message;
  EXPECT_EQ(message.find("stderr"), std::string::npos) << message;
}

TEST(Background, RunsUntilStoppedAndKeepsItsOutput) {
  int port = e2e::free_tcp_port();
  // With exec, sleep takes over the shell's process, so the SIGTERM from stop() ends it directly.
  e2e::Background server(sh("echo started; exec sleep 30"));
  ASSERT_TRUE(e2e::wait_until([&] { return server.out() == "started\n"; }));
  EXPECT_TRUE(server.running());
  auto result = server.stop();
  EXPECT_EQ(result.signal, SIGTERM);
  // The background program opens no port, so this wait has to run out.
  EXPECT_FALSE(e2e::wait_for_tcp("127.0.0.1", port, std::chrono::milliseconds(100)));
}

}  // namespace
