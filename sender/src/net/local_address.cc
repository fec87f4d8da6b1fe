// Finding the local address that the media center can reach.
#include "net/local_address.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tavo {
namespace {

// Gives nothing for a null pointer, which the system's list holds for an interface without an
// address, and for families other than IPv4 and IPv6.
std::optional<IpAddress> FromSockaddr(const sockaddr* address) {
  if (!address)
    return std::nullopt;
  IpAddress ip;
  if (address->sa_family == AF_INET) {
    ip.family = AF_INET;
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    // The bytes stay in network order, with the address's first byte at index 0; Contains and
    // ClassMask rely on that. The 12 unused bytes stay zero, so the defaulted == can compare the
    // whole array.
    std::memcpy(ip.bytes.data(), &v4->sin_addr, 4);
    return ip;
  }
  if (address->sa_family == AF_INET6) {
    ip.family = AF_INET6;
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    std::memcpy(ip.bytes.data(), &v6->sin6_addr, 16);
    return ip;
  }
  return std::nullopt;
}

bool Contains(const InterfaceAddress& network, const IpAddress& target) {
  if (!network.mask || network.address.family != target.family ||
      network.mask->family != target.family)
    return false;
  for (size_t i = 0; i < target.size(); ++i) {
    if ((network.address.bytes[i] & network.mask->bytes[i]) !=
        (target.bytes[i] & network.mask->bytes[i]))
      return false;
  }
  return true;
}

}  // namespace

size_t IpAddress::size() const {
  return family == AF_INET ? 4 : 16;
}

std::string IpAddress::Text() const {
  char text[INET6_ADDRSTRLEN] = "";
  ::inet_ntop(family, bytes.data(), text, sizeof text);
  return text;
}

// Accepts only written addresses; a host name gives nothing and needs ResolveHost.
std::optional<IpAddress> IpAddress::FromText(const std::string& text) {
  IpAddress ip;
  if (::inet_pton(AF_INET, text.c_str(), ip.bytes.data()) == 1) {
    ip.family = AF_INET;
    return ip;
  }
  if (::inet_pton(AF_INET6, text.c_str(), ip.bytes.data()) == 1) {
    ip.family = AF_INET6;
    return ip;
  }
  return std::nullopt;
}

std::optional<IpAddress> ClassMask(const IpAddress& address) {
  if (address.family != AF_INET)
    return std::nullopt;
  IpAddress mask;
  mask.family = AF_INET;
  uint8_t first = address.bytes[0];
  size_t ones = first < 128 ? 1 : first < 192 ? 2 : 3;
  for (size_t i = 0; i < ones; ++i)
    mask.bytes[i] = 0xFF;
  return mask;
}

Result<std::string> PickLocalAddress(const std::vector<IpAddress>& targets,
                                     const std::vector<InterfaceAddress>& interfaces) {
  // An interface on the target's own network is the one the media center can reach; a mask
  // of the right length on another network (a container bridge, say) is not.
  for (const IpAddress& target : targets) {
    // This pass goes through all targets before the class masks are tried, so a network match for
    // a later target wins over a mask match for an earlier one.
    for (const InterfaceAddress& local : interfaces) {
      if (!local.loopback && Contains(local, target))
        return local.address.Text();
    }
  }
  for (const IpAddress& target : targets) {
    std::optional<IpAddress> class_mask = ClassMask(target);
    if (!class_mask)
      continue;
    for (const InterfaceAddress& local : interfaces) {
      if (!local.loopback && local.mask && *local.mask == *class_mask)
        return local.address.Text();
    }
  }
  return Error{"Unable to get local ip"};
}

std::vector<IpAddress> ResolveHost(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // With no socket type given, the resolver may list the same address once for each type; the
  // search below drops repeats that still come.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  std::vector<IpAddress> addresses;
  // A failed lookup gives an empty list, which PickLocalAddress then reports as "Unable to get
  // local ip".
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0)
    return addresses;
  for (addrinfo* entry = found; entry; entry = entry->ai_next) {
    auto ip = FromSockaddr(entry->ai_addr);
    if (ip && std::find(addresses.begin(), addresses.end(), *ip) == addresses.end())
      addresses.push_back(*ip);
  }
  ::freeaddrinfo(found);
  return addresses;
}

Result<std::vector<InterfaceAddress>> ListInterfaceAddresses() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0)
    return Error{std::string("Error while checking you interfaces: ") + std::strerror(errno)};
  // Carries the interface index beside the address just for the sorting. The sort is stable, so
  // within one interface the system's order is kept, and PickLocalAddress, which takes the first
  // match, depends on that order.
  struct Entry {
    unsigned index;
    InterfaceAddress address;
  };
  std::vector<Entry> entries;
  for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    auto ip = FromSockaddr(entry->ifa_addr);
    if (!ip)
      continue;
    InterfaceAddress address;
    address.interface = entry->ifa_name;
    address.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
    address.address = *ip;
    address.mask = FromSockaddr(entry->ifa_netmask);
    if (address.mask)
      address.mask->family = ip->family;  // some systems leave the mask's family unset
    entries.push_back({::if_nametoindex(entry->ifa_name), address});
  }
  ::freeifaddrs(list);
  // The system lists all IPv4 addresses before the IPv6 ones; interfaces come in index order.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.index < b.index; });
  std::vector<InterfaceAddress> addresses;
  for (Entry& entry : entries)
    addresses.push_back(std::move(entry.address));
  return addresses;
}

Result<std::string> GetLocalInterfaceIP(const std::string& target) {
  // Listed before the name is resolved, so a failure here is returned without a lookup.
  auto interfaces = ListInterfaceAddresses();
  if (!interfaces)
    return Error{interfaces.error()};
  return PickLocalAddress(ResolveHost(target), interfaces.value());
}

}  // namespace tavo
