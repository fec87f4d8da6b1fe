// TCP connections and listeners.
#include "http/connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include <fmt/format.h>

namespace tavo {
namespace {

// How long accepting waits when the process is out of descriptors or memory: doubled from
// the first pause at each failure in a row, up to the longest.
constexpr auto kFirstPause = std::chrono::milliseconds(5);
constexpr auto kLongestPause = std::chrono::milliseconds(1000);

std::string SystemError(const char* step) {
  return std::string(step) + ": " + std::strerror(errno);
}

// A listening socket on the wildcard address of `family`, or -1 with errno set.
int ListenOn(int family, int64_t port, const char** failed_step) {
  int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *failed_step = "socket";
    return -1;
  }
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_storage address{};
  socklen_t length = 0;
  if (family == AF_INET6) {
    int off = 0;  // one socket for both families
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    v6->sin6_family = AF_INET6;
    v6->sin6_addr = in6addr_any;
    v6->sin6_port = htons(static_cast<uint16_t>(port));
    length = sizeof *v6;
  } else {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    v4->sin_family = AF_INET;
    v4->sin_addr.s_addr = htonl(INADDR_ANY);
    v4->sin_port = htons(static_cast<uint16_t>(port));
    length = sizeof *v4;
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
    *failed_step = "bind";
  } else if (::listen(fd, SOMAXCONN) != 0) {
    *failed_step = "listen";
  } else {
    return fd;
  }
  int saved = errno;
  ::close(fd);
  errno = saved;
  return -1;
}

}  // namespace

SocketConnection::SocketConnection(int fd) : fd_(fd) {}

SocketConnection::~SocketConnection() {
  ::close(fd_);
}

bool SocketConnection::WaitReadable(std::chrono::milliseconds limit) {
  pollfd entry{fd_, POLLIN, 0};
  int ready = 0;
  do {
    ready = ::poll(&entry, 1, static_cast<int>(limit.count()));
  } while (ready < 0 && errno == EINTR);
  return ready > 0;
}

ssize_t SocketConnection::Read(char* data, size_t size) {
  ssize_t count = 0;
  do {
    count = ::recv(fd_, data, size, 0);
  } while (count < 0 && errno == EINTR);
  return count;
}

bool SocketConnection::Write(std::string_view data) {
  while (!data.empty()) {
    // A peer that went away must not end the process with SIGPIPE.
    ssize_t sent = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR)
      continue;
    if (sent <= 0)
      return false;
    data.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

void SocketConnection::Shutdown() {
  ::shutdown(fd_, SHUT_RDWR);
}

Result<std::unique_ptr<TcpListener>> TcpListener::Listen(int64_t port) {
  std::string name = fmt::format("listen tcp 0.0.0.0:{}: ", port);
  if (port < 0 || port > 65535)
    return Error{name + "invalid port"};
  const char* step = "";
  int fd = ListenOn(AF_INET6, port, &step);
  if (fd < 0 && (errno == EAFNOSUPPORT || errno == EADDRNOTAVAIL))
    fd = ListenOn(AF_INET, port, &step);
  if (fd < 0)
    return Error{name + SystemError(step)};
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) == 0) {
    port = bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                                       : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  }
  return std::unique_ptr<TcpListener>(new TcpListener(fd, port));
}

TcpListener::~TcpListener() {
  ::close(fd_);
}

void TcpListener::Stop() {
  stopped_ = true;
  ::shutdown(fd_, SHUT_RDWR);  // wakes a waiting accept, which then fails
}

Result<std::unique_ptr<Connection>> TcpListener::Accept() {
  auto pause = kFirstPause;
  while (!stopped_) {
    int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0)
      return std::unique_ptr<Connection>(std::make_unique<SocketConnection>(fd));
    switch (errno) {
      case EINTR:
      case ECONNABORTED:
      case EPROTO:
      case EPERM:  // refused by a firewall rule
      case ENETDOWN:
      case ENOPROTOOPT:
      case EHOSTDOWN:
      case ENONET:
      case EHOSTUNREACH:
      case EOPNOTSUPP:
      case ENETUNREACH:
        // The connection went away before it was taken: no reason to stop listening.
        continue;
      case EMFILE:
      case ENFILE:
      case ENOBUFS:
      case ENOMEM:
        // Out of descriptors or memory for now: served connections will give some back.
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, kLongestPause);
        continue;
      default:
        return Error{fmt::format("accept tcp 0.0.0.0:{}: {}", port_, std::strerror(errno))};
    }
  }
  return Error{fmt::format("accept tcp 0.0.0.0:{}: stopped", port_)};
}

}  // namespace tavo
