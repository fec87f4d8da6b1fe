// The worker pool: every job once, results by index, failures carried back, no job handed
// out from a worker; and the CPU count of a cgroup quota.
#include "fs/workers.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace kiv {
namespace {

TEST(WorkerPool, RunsEveryJobOnceWhateverItsSize) {
  for (const unsigned threads : {0u, 1u, 4u, 15u}) {
    WorkerPool pool(threads);
    // Nothing starts until a batch is shared.
    pool.for_each_index(
        10, [](std::size_t) {}, 48);
    EXPECT_EQ(0u, pool.size());
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{7},
                                    std::size_t{1000}, std::size_t{100'003}}) {
      std::vector<std::atomic<int>> runs(count);
      std::vector<std::size_t> results(count);
      pool.for_each_index(
          count,
          [&](std::size_t i) {
            runs[i].fetch_add(1, std::memory_order_relaxed);
            results[i] = i * i;
          },
          0);
      for (std::size_t i = 0; i < count; ++i) {
        ASSERT_EQ(1, runs[i].load()) << threads << " threads, job " << i << " of " << count;
        ASSERT_EQ(i * i, results[i]);
      }
    }
    EXPECT_EQ(threads, pool.size());
  }
}

// A latch for two threads that does not wait forever: the jobs of a batch hold until a
// second thread has taken one of them, which only a shared batch gives.
class TwoThreads {
 public:
  /// Notes the calling thread; true once two threads have come, false when none came to
  /// join it within `guard` (a bound against hanging, not a measure of anything).
  bool arrive(std::chrono::seconds guard = std::chrono::seconds(60)) {
    std::unique_lock<std::mutex> hold(lock_);
    if (std::find(seen_.begin(), seen_.end(), std::this_thread::get_id()) == seen_.end())
      seen_.push_back(std::this_thread::get_id());
    arrived_.notify_all();
    return arrived_.wait_for(hold, guard, [&] { return seen_.size() >= 2; });
  }

 private:
  std::mutex lock_;
  std::condition_variable arrived_;
  std::vector<std::thread::id> seen_;
};

TEST(WorkerPool, SharesLargeBatchesAndKeepsSmallOnesOnTheCallingThread) {
  WorkerPool pool(4);
  std::vector<std::thread::id> ran(10);
  pool.for_each_index(
      ran.size(), [&](std::size_t i) { ran[i] = std::this_thread::get_id(); }, 48);
  for (const std::thread::id id : ran)
    EXPECT_EQ(std::this_thread::get_id(), id);
  // The calling thread takes the first chunk and holds in it until a worker takes another.
  TwoThreads two;
  std::atomic<bool> met{true};
  pool.for_each_index(
      400,
      [&](std::size_t) {
        if (!two.arrive())
          met.store(false);
      },
      48);
  EXPECT_TRUE(met.load()) << "no worker took a job of a batch of 400";
}

TEST(WorkerPool, AJobThatHandsOutWorkRunsItItself) {
  // With no worker at all (the system refused them), the calling thread runs both levels.
  for (const unsigned threads : {3u, 0u}) {
    WorkerPool pool(threads);
    std::vector<std::atomic<int>> inner(64 * 64);
    pool.for_each_index(
        64,
        [&](std::size_t outer) {
          const std::thread::id self = std::this_thread::get_id();
          pool.for_each_index(
              64,
              [&](std::size_t i) {
                EXPECT_EQ(self, std::this_thread::get_id());
                inner[outer * 64 + i].fetch_add(1);
              },
              0);
        },
        0);
    for (const std::atomic<int>& runs : inner)
      ASSERT_EQ(1, runs.load()) << threads << " threads";
  }
}

TEST(WorkerPool, AFailingJobFailsTheBatchOnceItHasEnded) {
  WorkerPool pool(4);
  std::atomic<int> running{0};
  EXPECT_THROW(pool.for_each_index(
                   10'000,
                   [&](std::size_t i) {
                     running.fetch_add(1);
                     if (i == 5'000)
                       throw std::runtime_error("job 5000");
                     running.fetch_sub(1);
                   },
                   0),
               std::runtime_error);
  // Nothing of the failed batch is still running, and the pool takes the next one.
  EXPECT_EQ(1, running.load());
  std::atomic<std::size_t> sum{0};
  pool.for_each_index(
      100, [&](std::size_t i) { sum.fetch_add(i); }, 0);
  EXPECT_EQ(4950u, sum.load());
}

TEST(AvailableCpus, AtLeastOneAndNoMoreThanTheMachineHas) {
  const unsigned cpus = available_cpus();
  EXPECT_LE(1u, cpus);
  const unsigned hardware = std::thread::hardware_concurrency();
  if (hardware != 0) {
    EXPECT_LE(cpus, hardware);
  }
}

TEST(CpusOfQuota, QuotaOverPeriodRoundedUp) {
  const std::pair<const char*, std::optional<unsigned>> cases[] = {
      {"max 100000", std::nullopt}, {"200000 100000", 2},     {"150000 100000", 2},
      {"50000 100000", 1},          {"1 100000", 1},          {"100000 100000\n", 1},
      {"", std::nullopt},           {"100000", std::nullopt}, {"100000 0", std::nullopt},
      {"x 100000", std::nullopt},
  };
  for (const auto& [text, cpus] : cases)
    EXPECT_EQ(cpus, cpus_of_quota(text)) << text;
}

}  // namespace
}  // namespace kiv
