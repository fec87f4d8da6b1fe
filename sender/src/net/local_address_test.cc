/*
 * Feeds PickLocalAddress made-up interfaces and targets, and ClassMask single addresses, so the
 * results depend neither on this computer's network nor on a resolver. The helpers turn text into
 * the structures, and a table then covers both passes of the choice: an interface on the target's
 * own network, and the class mask as a fallback. ResolveHost and ListInterfaceAddresses are not
 * called.
 */
#include "net/local_address.h"

#include <sys/socket.h>

#include <gtest/gtest.h>

namespace tavo {
namespace {

// value() throws on a text that is no address, so a typing error in a table fails the test instead
// of passing as an empty address.
IpAddress Ip(const std::string& text) {
  return IpAddress::FromText(text).value();
}

// The mask is written like an address of the same family, so "ffff:ffff:ffff:ffff::" stands for
// the first 64 bits.
InterfaceAddress On(const std::string& interface, const std::string& address,
                    const std::string& mask, bool loopback = false) {
  return {interface, loopback, Ip(address), Ip(mask)};
}

TEST(PickLocalAddress, Cases) {
  const InterfaceAddress lo = On("lo", "127.0.0.1", "255.0.0.0", true);
  struct Case {
    std::string name;
    std::vector<std::string> targets;
    std::vector<InterfaceAddress> interfaces;
    std::string expected;  ///< Empty: "Unable to get local ip".
  };
  const std::vector<Case> cases = {
      {"class C target, /24 interface on its network",
       {"192.168.1.20"},
       {lo, On("eth0", "10.1.2.3", "255.0.0.0"), On("wlan0", "192.168.1.7", "255.255.255.0")},
       "192.168.1.7"},
      {"own network wins over an earlier bridge with the class mask",
       {"192.168.1.20"},
       {lo, On("docker0", "172.17.0.1", "255.255.255.0"),
        On("wlan0", "192.168.1.7", "255.255.255.0")},
       "192.168.1.7"},
      {"no network contains the target: class mask, even on another network",
       {"192.168.1.20"},
       {lo, On("docker0", "172.17.0.1", "255.255.255.0"), On("eth0", "10.9.9.9", "255.255.0.0")},
       "172.17.0.1"},
      {"class A target inside a /24 network",
       {"10.0.0.5"},
       {lo, On("eth0", "10.0.0.7", "255.255.255.0")},
       "10.0.0.7"},
      {"class A target, neither its network nor its class mask",
       {"10.0.0.5"},
       {lo, On("eth0", "10.9.0.7", "255.255.255.0")},
       ""},
      {"class B target by class mask",
       {"172.20.1.1"},
       {lo, On("eth0", "192.168.5.5", "255.255.0.0")},
       "192.168.5.5"},
      {"multicast range counts as class C",
       {"239.1.1.1"},
       {lo, On("eth0", "192.168.5.5", "255.255.255.0")},
       "192.168.5.5"},
      {"loopback interfaces never answer", {"127.0.0.1"}, {lo}, ""},
      {"IPv6 target inside an IPv6 network",
       {"fd00::5"},
       {lo, On("eth0", "192.168.1.7", "255.255.255.0"),
        On("eth0", "fd00::7", "ffff:ffff:ffff:ffff::")},
       "fd00::7"},
      {"IPv6 target without its network: no class mask",
       {"fd00::5"},
       {lo, On("eth0", "fd01::7", "ffff:ffff:ffff:ffff::")},
       ""},
      {"second target address served when the first is not",
       {"fd00::5", "10.0.0.5"},
       {lo, On("eth0", "10.0.0.7", "255.255.255.0")},
       "10.0.0.7"},
      {"no target addresses", {}, {lo, On("eth0", "10.0.0.7", "255.0.0.0")}, ""},
  };
  for (const Case& c : cases) {
    std::vector<IpAddress> targets;
    for (const std::string& t : c.targets)
      targets.push_back(Ip(t));
    auto picked = PickLocalAddress(targets, c.interfaces);
    if (c.expected.empty()) {
      // The ASSERT leaves the test on an unexpected success, so error() is compared only for a
      // real failure.
      ASSERT_FALSE(picked) << c.name;
      EXPECT_EQ(picked.error(), "Unable to get local ip") << c.name;
    } else {
      ASSERT_TRUE(picked) << c.name << ": " << picked.error();
      EXPECT_EQ(picked.value(), c.expected) << c.name;
    }
  }
}

// The addresses sit on both sides of each border, 127 and 128, 191 and 192, so a comparison that
// is off by one shows up.
TEST(ClassMask, ByFirstByte) {
  EXPECT_EQ(ClassMask(Ip("127.0.0.1"))->Text(), "255.0.0.0");
  EXPECT_EQ(ClassMask(Ip("128.0.0.1"))->Text(), "255.255.0.0");
  EXPECT_EQ(ClassMask(Ip("191.255.0.1"))->Text(), "255.255.0.0");
  EXPECT_EQ(ClassMask(Ip("192.0.0.1"))->Text(), "255.255.255.0");
  EXPECT_EQ(ClassMask(Ip("250.0.0.1"))->Text(), "255.255.255.0");
  EXPECT_FALSE(ClassMask(Ip("::1")));
}

}  // namespace
}  // namespace tavo
