// Socket pairs as connections.
#include "support/pair_listener.h"

#include <sys/socket.h>

#include <stdexcept>

namespace tavo::testing {

std::unique_ptr<SocketConnection> PairListener::Connect() {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
    throw std::runtime_error("cannot make a socket pair");
  {
    std::lock_guard lock(mutex_);
    offered_.push_back(std::make_unique<SocketConnection>(ends[0]));
  }
  changed_.notify_all();
  return std::make_unique<SocketConnection>(ends[1]);
}

Result<std::unique_ptr<Connection>> PairListener::Accept() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return stopped_ || !offered_.empty(); });
  if (stopped_)
    return Error{"stopped"};
  std::unique_ptr<Connection> next = std::move(offered_.front());
  offered_.pop_front();
  return next;
}

void PairListener::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  changed_.notify_all();
}

}  // namespace tavo::testing
