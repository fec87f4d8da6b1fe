// The run's end.
#include "base/run_end.h"

namespace tavo {

// The first outcome wins under the lock. Notifying and stopping come after it is released:
// request_stop runs the stop callbacks on this task, and one that called Report or Wait would
// otherwise deadlock on mutex_.
void RunEnd::Report(Status outcome) {
  {
    std::lock_guard lock(mutex_);
    if (outcome_)
      return;
    outcome_ = std::move(outcome);
  }
  reported_.notify_all();
  stop_.request_stop();
}

Status RunEnd::Wait() {
  std::unique_lock lock(mutex_);
  reported_.wait(lock, [&] { return outcome_.has_value(); });
  return *outcome_;
}

std::optional<Status> RunEnd::WaitFor(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  if (!reported_.wait_for(lock, limit, [&] { return outcome_.has_value(); }))
    return std::nullopt;
  return outcome_;
}

}  // namespace tavo
