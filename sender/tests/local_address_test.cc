// Which local address the media center is told to fetch from, on interfaces that a network
// namespace of the test's own gives chosen addresses and masks.
#include <signal.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include "e2e/e2e.h"
#include "support/fake_center.h"
#include "support/netns.h"
#include "support/tavo.h"

namespace tavo::testing {
namespace {

struct Case {
  std::string name;
  std::string target;                  ///< On the namespace's loopback, where the center is.
  std::vector<std::string> addresses;  ///< One interface each, in this order.
  std::string expected;                ///< Empty: none found.
};

// Each address goes on a veth pair of its own, so that the interfaces come in this order.
void Lay(const NetNamespace& ns, const Case& c) {
  for (size_t i = 0; i < c.addresses.size(); ++i)
    ns.AddVethPair("if" + std::to_string(i), {c.addresses[i]}, "peer" + std::to_string(i), {});
  ns.AddLoopbackAddress(c.target + (c.target.find(':') != std::string::npos ? "/128" : "/32"));
}

std::string OpenBody(const std::string& file) {
  return "{\n\t\"id\":1,\"jsonrpc\":\"2.0\",\n\t\"method\":\"Player.Open\",\n\t\"params\": {\n"
         "\t\t\"item\": {\n\t\t   \"file\": \"" +
         file + "\"\n\t\t }\n\t }\n }";
}

std::string InUrl(const std::string& address) {
  return address.find(':') != std::string::npos ? "[" + address + "]" : address;
}

TEST(LocalAddress, Chosen) {
  const std::vector<Case> cases = {
      {"the target's own network", "192.168.1.20", {"10.1.2.3/8", "192.168.1.7/24"}, "192.168.1.7"},
      {"own network over an earlier bridge with the class mask",
       "192.168.1.20",
       {"172.17.0.1/24", "192.168.1.7/24"},
       "192.168.1.7"},
      {"no network holds the target: the class mask decides",
       "192.168.1.20",
       {"10.9.9.9/16", "172.17.0.1/24", "192.168.2.1/24"},
       "172.17.0.1"},
      {"class A target inside a smaller network", "10.0.0.5", {"10.0.0.7/24"}, "10.0.0.7"},
      {"IPv6 target on its network", "fd00::5", {"10.1.1.1/8", "fd00::7/64"}, "fd00::7"},
  };
  for (const Case& c : cases) {
    NetNamespace ns;
    Lay(ns, c);
    FakeCenter center(FakeCenter::Idle, c.target, &ns, 80);
    e2e::TempDir dir;
    dir.write("clip.wav", "RIFF");
    e2e::Background tavo(
        ns.Inside(Tavo(dir, {"-disable-check-release", "-target", c.target, dir / "clip.wav"})));
    ASSERT_TRUE(center.WaitForRequests(1)) << c.name << ": " << tavo.err();
    EXPECT_EQ(center.requests()[0].body, OpenBody("http://" + InUrl(c.expected) + ":8080/clip.wav"))
        << c.name;
    // The server answers on the chosen address, IPv6 as well as IPv4.
    std::string fetched;
    ASSERT_TRUE(e2e::wait_until([&] {
      ns.RunInside([&] {
        httplib::Client client(c.expected, 8080);
        auto answer = client.Get("/clip.wav");
        fetched = answer ? answer->body : "";
      });
      return fetched == "RIFF";
    })) << c.name;
    e2e::Result result = tavo.stop();
    result.err = Undated(result.err);
    EXPECT_TRUE(e2e::Matches(
        result,
        {.err = "~ " + c.expected + "\n~ {\"id\":1,\"jsonrpc\":\"2.0\",\"result\":\"OK\"}\n",
         .status = -1,
         .signal = SIGTERM}))
        << c.name;
  }
}

TEST(LocalAddress, NoneFound) {
  const std::vector<Case> cases = {
      {"neither the network nor the class mask", "10.0.0.5", {"10.9.0.7/24"}, ""},
      {"IPv6 target off every network", "fd00::5", {"fd01::7/64", "192.168.1.7/24"}, ""},
      {"only loopback", "192.168.1.20", {}, ""},
  };
  for (const Case& c : cases) {
    NetNamespace ns;
    Lay(ns, c);
    e2e::TempDir dir;
    dir.write("film.mkv", "film");
    for (const std::string& mode : {dir / "film.mkv", std::string("-stdin")}) {
      e2e::Result result =
          e2e::run(ns.Inside(Tavo(dir, {"-disable-check-release", "-target", c.target, mode})));
      result.err = Undated(result.err);
      EXPECT_TRUE(e2e::Matches(result, {.err = "~ \n~ Unable to get local ip\n", .status = 1}))
          << c.name << " " << mode;
    }
  }
}

}  // namespace
}  // namespace tavo::testing
