// The address of this computer by which the media center reaches the sender's servers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace tavo {

/// An IPv4 (4 bytes used) or IPv6 address, or a mask of either.
struct IpAddress {
  int family = 0;  ///< AF_INET or AF_INET6.
  std::array<uint8_t, 16> bytes{};

  size_t size() const;
  bool operator==(const IpAddress&) const = default;
  /// Dotted decimal for IPv4, the usual compressed form for IPv6.
  std::string Text() const;
  static std::optional<IpAddress> FromText(const std::string& text);
};

/// One address of a network interface, in the system's order.
struct InterfaceAddress {
  std::string interface;
  bool loopback = false;
  IpAddress address;
  std::optional<IpAddress> mask;
};

/// The default mask of an IPv4 address by its class; nothing for IPv6.
std::optional<IpAddress> ClassMask(const IpAddress& address);

/// Picks the local address for the first of `targets` that can be served: first the address of
/// a non-loopback interface whose own network contains the target; only when none does, the
/// first non-loopback address whose mask equals the target's class mask. Fails with "Unable to
/// get local ip".
Result<std::string> PickLocalAddress(const std::vector<IpAddress>& targets,
                                     const std::vector<InterfaceAddress>& interfaces);

/// The addresses `host` resolves to, in the resolver's order; none when it does not resolve.
std::vector<IpAddress> ResolveHost(const std::string& host);

/// This system's interface addresses, grouped by interface in index order. Fails with "Error
/// while checking you interfaces: " and the system's error text.
Result<std::vector<InterfaceAddress>> ListInterfaceAddresses();

/// The local address for the media center at `target`.
Result<std::string> GetLocalInterfaceIP(const std::string& target);

}  // namespace tavo
