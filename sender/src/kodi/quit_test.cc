#include "kodi/quit.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "e2e/e2e.h"

#include "base/signals.h"
#include "settings/merge.h"
#include "support/fake_center.h"

namespace tavo {
namespace {

// The watched process is a fresh run of this test binary (the hidden test below), not a fork:
// a child forked from a process whose server threads may hold the allocator's lock can hang.
TEST(QuitHandler, StopsTheActivePlayerAndReportsTheEnd) {
  testing::FakeCenter center([](const testing::RecordedRequest& request) -> testing::FakeReply {
    if (request.body.find("GetActivePlayers") != std::string::npos)
      return {200, R"({"id":1,"result":[{"playerid":1,"type":"video"},{"playerid":3.7}]})"};
    return {200, R"({"id":1,"result":"OK"})"};
  });
  e2e::Command child{
      .program = "/proc/self/exe",
      .args = {"--gtest_filter=QuitHandlerChild.*", "--gtest_also_run_disabled_tests"},
      .env = {"TAVO_TEST_CENTER_PORT=" + std::to_string(center.port())}};
  auto result = e2e::run(child);
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  // The handler does not end the process: the one that waits for the run's end does.
  EXPECT_NE(result.out.find("Quiting\nended with status 0\n"), std::string::npos) << result.out;
  auto requests = center.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].body, PlayerStopBody(3));
}

// Run only by the test above, in a process of its own.
TEST(QuitHandlerChild, DISABLED_SignalledWhileWatching) {
  const char* port = std::getenv("TAVO_TEST_CENTER_PORT");
  ASSERT_NE(port, nullptr);
  Config config{.JsonRPC = JsonRpcAddress("127.0.0.1", std::stoi(port))};
  MediaCenter media_center(config);
  RunEnd end;
  InterruptWatcher watcher(QuitHandler(media_center, end));
  ::kill(::getpid(), SIGTERM);
  Status outcome = end.Wait();
  std::printf("ended with status %d\n", outcome ? 0 : 1);
  std::fflush(stdout);
  std::_Exit(outcome ? 0 : 1);
}

}  // namespace
}  // namespace tavo
