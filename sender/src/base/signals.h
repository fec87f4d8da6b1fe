// Watching for SIGINT and SIGTERM on a task of its own.
#pragma once

#include <signal.h>

#include <functional>
#include <thread>

namespace tavo {

/// From its construction on, SIGINT and SIGTERM no longer end the process by themselves:
/// the first of them that arrives runs `on_signal` on the watcher's task. Construct it before
/// starting other tasks, which then inherit the blocked signals. Its destruction, on the task
/// that made it, gives that task its earlier signal mask back.
class InterruptWatcher {
 public:
  explicit InterruptWatcher(std::function<void()> on_signal);
  ~InterruptWatcher();
  InterruptWatcher(const InterruptWatcher&) = delete;
  InterruptWatcher& operator=(const InterruptWatcher&) = delete;

 private:
  void Run();

  std::function<void()> on_signal_;
  int signal_fd_ = -1;
  int stop_fd_ = -1;
  sigset_t earlier_mask_;
  std::thread thread_;
};

}  // namespace tavo
