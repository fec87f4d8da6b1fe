// Network namespaces made by a test: addresses on a veth pair inside, programs and sockets run
// in there, removed again at the end.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "e2e/e2e.h"

namespace tavo::testing {

/// A fresh network namespace with its loopback up, deleted when this goes away. Its name is
/// unique to the test process, so tests may run in parallel. Throws when it cannot be made.
class NetNamespace {
 public:
  NetNamespace();
  ~NetNamespace();
  NetNamespace(const NetNamespace&) = delete;
  NetNamespace& operator=(const NetNamespace&) = delete;

  const std::string& name() const { return name_; }

  /// Runs "ip ARGS..." inside the namespace; throws when it fails.
  void Ip(const std::vector<std::string>& args) const;

  /// Adds a veth pair named `first`/`second`, both ends up, each with its addresses
  /// ("10.1.2.3/8", "fd00::7/64"; IPv6 ones without duplicate detection).
  void AddVethPair(const std::string& first, const std::vector<std::string>& first_addresses,
                   const std::string& second,
                   const std::vector<std::string>& second_addresses) const;

  /// Adds an address ("192.168.1.20/32") to the namespace's loopback interface.
  void AddLoopbackAddress(const std::string& address) const;

  /// `command` run inside the namespace (through "ip netns exec").
  e2e::Command Inside(e2e::Command command) const;

  /// Runs `work` on a thread that has entered the namespace: sockets it opens live there.
  void RunInside(const std::function<void()>& work) const;

 private:
  std::string name_;
};

}  // namespace tavo::testing
