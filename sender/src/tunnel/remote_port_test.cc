#include "tunnel/remote_port.h"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tavo {
namespace {

TEST(PortDraw, StaysWithinTheRangeAndReachesBothEnds) {
  PortDraw draw(12345);
  std::set<int> seen;
  for (int i = 0; i < 200000; ++i)
    seen.insert(draw.Next());
  EXPECT_EQ(*seen.begin(), 10000);
  EXPECT_EQ(*seen.rbegin(), 19998);
  EXPECT_EQ(seen.size(), 9999u);
}

TEST(PortDraw, TheSeedDecidesTheDraws) {
  PortDraw first(999999999), again(999999999), other(0);
  std::vector<int> a, b, c;
  for (int i = 0; i < 20; ++i) {
    a.push_back(first.Next());
    b.push_back(again.Next());
    c.push_back(other.Next());
  }
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_LT(PortDraw::ClockSeed(), 1000000000u);
}

// A server that refuses the first `refusals` requests, recording each port asked for.
struct Server {
  int refusals;
  std::vector<int> asked;
  Status Listen(int port) {
    asked.push_back(port);
    if (static_cast<int>(asked.size()) <= refusals)
      return Error{"refused " + std::to_string(port)};
    return Ok();
  }
};

TEST(ListenOnDrawnPort, DrawsAFreshPortForEachRetryAndStopsAtTheFirstSuccess) {
  struct Case {
    int refusals;
    size_t asked;
    bool listening;
  };
  for (Case c : {Case{0, 1, true}, Case{1, 2, true}, Case{500, 501, true}, Case{501, 501, false},
                 Case{100000, 501, false}}) {
    SCOPED_TRACE(c.refusals);
    Server server{c.refusals};
    PortDraw draw(7), replay(7);
    RemotePort outcome = ListenOnDrawnPort(draw, [&](int port) { return server.Listen(port); });
    ASSERT_EQ(server.asked.size(), c.asked);
    for (int port : server.asked)
      EXPECT_EQ(port, replay.Next());
    EXPECT_EQ(outcome.port, server.asked.back());
    EXPECT_EQ(outcome.listening.ok(), c.listening);
    std::string refusal = c.listening ? "" : "refused " + std::to_string(server.asked.back());
    EXPECT_EQ(outcome.listening.error(), refusal);
  }
}

}  // namespace
}  // namespace tavo
