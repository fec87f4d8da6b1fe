// A listener for the servers' in-process tests: each connection a socket pair whose client
// end the test keeps.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "http/connection.h"

namespace tavo::testing {

/// Hands out the server ends of socket pairs; fails once stopped.
class PairListener : public Listener {
 public:
  /// A new connection for the server; returns its client end.
  std::unique_ptr<SocketConnection> Connect();
  Result<std::unique_ptr<Connection>> Accept() override;
  void Stop() override;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::unique_ptr<Connection>> offered_;
  bool stopped_ = false;
};

}  // namespace tavo::testing
