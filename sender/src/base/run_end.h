// How a run ends: the first outcome that the mode or a task beside it reports.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>

#include "base/result.h"

namespace tavo {

/// Collects the end of a run. The mode reports its own result when it returns; a task that
/// the mode started reports a failure that must end the run (a refused announcement) or an
/// end it asks for (an interrupt). The first report is the run's outcome; it also asks
/// everything that watches stop_token() to stop, so that the mode returns soon. Only the task
/// that runs the program's entry ends the process, with the outcome.
class RunEnd {
 public:
  RunEnd() = default;
  RunEnd(const RunEnd&) = delete;
  RunEnd& operator=(const RunEnd&) = delete;

  /// Keeps `outcome` when it is the first report, then requests the stop. Later reports are
  /// dropped. Runs the stop callbacks on the calling task.
  void Report(Status outcome);

  /// Stopped once anything has been reported. A mode registers here (std::stop_callback)
  /// how to stop what it runs, its listener for one.
  std::stop_token stop_token() const { return stop_.get_token(); }

  /// Waits for the first report and returns it.
  Status Wait();

  /// The first report, if any came within `limit`.
  std::optional<Status> WaitFor(std::chrono::milliseconds limit);

 private:
  std::mutex mutex_;
  std::condition_variable reported_;
  std::optional<Status> outcome_;
  std::stop_source stop_;
};

}  // namespace tavo
