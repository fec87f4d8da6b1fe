#include "utils/signals.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/fake_center.h"
#include "utils/jsonrpc.h"

namespace tavo {
namespace {

TEST(InterruptWatcher, StopsTheActivePlayerAndEnds) {
  // The child that receives the signal is forked without the server's task, which keeps
  // answering in this process.
  GTEST_FLAG_SET(death_test_style, "fast");
  testing::FakeCenter center([](const testing::RecordedRequest& request) -> testing::FakeReply {
    if (request.body.find("GetActivePlayers") != std::string::npos)
      return {200, R"({"id":1,"result":[{"playerid":1,"type":"video"},{"playerid":3.7}]})"};
    return {200, R"({"id":1,"result":"OK"})"};
  });
  Config config;
  config.Target = "127.0.0.1";
  config.Targetport = center.port();
  SetTarget(config);
  EXPECT_EXIT(
      {
        MediaCenter media_center(config);
        InterruptWatcher watcher(QuitHandler(media_center));
        ::kill(::getpid(), SIGTERM);
        ::pause();
      },
      ::testing::ExitedWithCode(0), "");
  auto requests = center.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].body, PlayerStopBody(3));
}

TEST(InterruptWatcher, EndsQuietlyWithoutASignal) {
  bool called = false;
  {
    InterruptWatcher watcher([&] { called = true; });
  }
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace tavo
