// Serving the connections of a listener on a bounded pool of tasks.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>

#include "base/result.h"
#include "http/connection.h"

namespace tavo {

/// What a connection being served is doing, told by the task that serves it: a connection
/// that waits for a request may be closed to make room for a new one.
class Activity {
 public:
  void Idle() { idle_since_ = Now(); }
  void Busy() { idle_since_ = kBusy; }
  /// Since when it has waited for a request (steady-clock ticks), or kBusy.
  int64_t idle_since() const { return idle_since_; }

  static constexpr int64_t kBusy = INT64_MAX;

 private:
  static int64_t Now() { return std::chrono::steady_clock::now().time_since_epoch().count(); }
  std::atomic<int64_t> idle_since_{kBusy};
};

/// Accepts the connections of a listener and serves each on one of at most `capacity`
/// tasks, so that no number of clients can take more than that many tasks and descriptors.
/// A connection that comes while all are taken evicts the one that has waited longest for a
/// request; when none waits, new connections stay in the listener's queue until one ends.
class ConnectionPool {
 public:
  using Serve = std::function<void(Connection&, Activity&)>;
  ConnectionPool(size_t capacity, Serve serve);
  ~ConnectionPool();
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  /// Serves the listener's connections until accepting fails; then ends the connections
  /// being served, waits for their tasks and returns the failure.
  Status Run(Listener& listener);

 private:
  class State;
  std::unique_ptr<State> state_;
};

/// How many connections a server may hold open at once: `wanted`, or fewer when the
/// process may not open twice as many descriptors (each answer opens the file too).
size_t ConnectionCapacity(size_t wanted);

}  // namespace tavo
