/*
 * Checks RunEnd with a failure reported from a second thread and with a success reported on the
 * test's own, looking at which outcome is kept and when stop callbacks run.
 */
#include "base/run_end.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace tavo {
namespace {

TEST(RunEnd, TheFirstReportIsTheOutcomeAndStopsWhatWatches) {
  RunEnd end;
  std::atomic<int> stopped{0};
  std::stop_callback stop(end.stop_token(), [&] { ++stopped; });
  // A zero limit looks without waiting, and nothing has been reported yet.
  EXPECT_EQ(end.WaitFor(std::chrono::milliseconds(0)), std::nullopt);
  EXPECT_EQ(stopped, 0);

  std::thread task([&] { end.Report(Error{"Player.Open refused: HTTP status 401"}); });
  Status outcome = end.Wait();
  // Wait can return after the outcome is stored but before the stop is requested; only the join
  // makes the count of 1 certain.
  task.join();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "Player.Open refused: HTTP status 401");
  EXPECT_EQ(stopped, 1);

  // The mode's own result, reported later, changes nothing.
  end.Report(Ok());
  EXPECT_EQ(end.Wait().error(), "Player.Open refused: HTTP status 401");
  EXPECT_EQ(stopped, 1);
  // What registers after the end is stopped at once.
  bool late = false;
  std::stop_callback after(end.stop_token(), [&] { late = true; });
  EXPECT_TRUE(late);
}

TEST(RunEnd, ASuccessIsAnOutcomeToo) {
  RunEnd end;
  end.Report(Ok());
  auto outcome = end.WaitFor(std::chrono::milliseconds(0));
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(*outcome);
  EXPECT_TRUE(end.stop_token().stop_requested());
}

}  // namespace
}  // namespace tavo
