// The worker pool: every job once, results by index, failures carried back, work handed out
// from jobs done too, jobs not waited for one by one; and the CPU count of a cgroup quota.
#include "fs/workers.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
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

TEST(WorkerPool, AJobThatHandsOutWorkGetsItDone) {
  // Every worker busy in a batch of its own, every level shared; with no worker at all (the
  // system refused them) the calling thread runs every level.
  for (const unsigned threads : {3u, 0u}) {
    WorkerPool pool(threads);
    std::vector<std::atomic<int>> inner(64 * 64 * 4);
    pool.for_each_index(
        64,
        [&](std::size_t outer) {
          pool.for_each_index(
              64,
              [&](std::size_t middle) {
                pool.for_each_index(
                    4, [&](std::size_t i) { inner[(outer * 64 + middle) * 4 + i].fetch_add(1); },
                    0);
              },
              0);
        },
        0);
    for (const std::atomic<int>& runs : inner)
      ASSERT_EQ(1, runs.load()) << threads << " threads";
  }
}

TEST(JobGroup, JobsHandedOutOneByOneEndWhileTheirThreadGoesOn) {
  for (const unsigned threads : {0u, 1u, 4u}) {
    WorkerPool pool(threads);
    std::mutex lock;
    std::vector<int> done(200);
    {
      JobGroup group(pool);
      // Each job hands out the next two, a tree of jobs as a walk makes them, and runs a
      // shared batch of its own.
      std::function<void(std::size_t)> job = [&](std::size_t i) {
        std::atomic<int> ran{0};
        pool.for_each_index(
            100, [&](std::size_t) { ran.fetch_add(1); }, 0);
        {
          const std::lock_guard<std::mutex> hold(lock);
          done[i] = ran.load();
        }
        for (const std::size_t next : {2 * i + 1, 2 * i + 2}) {
          if (next < done.size())
            group.submit([&job, next] { job(next); });
        }
      };
      group.submit([&] { job(0); });
      // A condition of the caller's own: the last job's result.
      group.wait_until([&] {
        const std::lock_guard<std::mutex> hold(lock);
        return done.back() != 0;
      });
      group.wait();
    }
    for (const int ran : done)
      ASSERT_EQ(100, ran) << threads << " threads";
  }
}

TEST(JobGroup, AFailingJobIsThrownToTheWaiterAndTheOthersStillEnd) {
  for (const unsigned threads : {0u, 4u}) {
    WorkerPool pool(threads);
    std::atomic<int> ended{0};
    {
      JobGroup group(pool);
      for (int i = 0; i < 50; ++i) {
        group.submit([&ended, i] {
          if (i == 20)
            throw std::runtime_error("job 20");
          ended.fetch_add(1);
        });
      }
      EXPECT_THROW(group.wait(), std::runtime_error);
      group.wait();
    }
    EXPECT_EQ(49, ended.load()) << threads << " threads";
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

// Jobs produced while the producing goes on: the workers take the first before the
// producer has made the rest, every job runs once, with no worker at all too, and a failure
// of a job or of the producing is thrown once every job that started has ended.
TEST(WorkerPool, ProducedJobsRunWhileTheProducingGoesOn) {
  {
    WorkerPool pool(2);
    std::vector<int> runs(1000);
    std::atomic<bool> first_ran{false};
    pool.for_each_produced(
        [&](std::size_t i) {
          ++runs[i];
          if (i == 0) {
            first_ran.store(true);
            first_ran.notify_all();
          }
        },
        [&](const WorkerPool::Publisher& publish) {
          publish(1);
          // Only a worker can end this wait: the producing thread takes jobs after it.
          first_ran.wait(false);
          for (std::size_t count = 2; count < 1000; count += 37)
            publish(count);
          publish(1000);
        });
    EXPECT_EQ(std::vector<int>(1000, 1), runs);
  }
  for (const unsigned threads : {0u, 3u}) {
    WorkerPool pool(threads);
    std::vector<int> runs(5000);
    pool.for_each_produced([&](std::size_t i) { ++runs[i]; },
                           [](const WorkerPool::Publisher& publish) {
                             for (std::size_t count = 0; count <= 5000; count += 250)
                               publish(count);
                           });
    EXPECT_EQ(std::vector<int>(5000, 1), runs) << threads << " threads";

    std::atomic<int> running{0};
    EXPECT_THROW(pool.for_each_produced(
                     [&](std::size_t i) {
                       running.fetch_add(1);
                       if (i == 700)
                         throw std::runtime_error("job 700");
                       running.fetch_sub(1);
                     },
                     [](const WorkerPool::Publisher& publish) {
                       for (std::size_t count = 0; count <= 5000; count += 100)
                         publish(count);
                     }),
                 std::runtime_error);
    EXPECT_EQ(1, running.load()) << threads << " threads";
    EXPECT_THROW(pool.for_each_produced([&](std::size_t) { running.fetch_add(1); },
                                        [](const WorkerPool::Publisher& publish) {
                                          publish(300);
                                          throw std::runtime_error("producing");
                                        }),
                 std::runtime_error);
    // The pool takes the next batch.
    std::atomic<std::size_t> sum{0};
    pool.for_each_index(
        100, [&](std::size_t i) { sum.fetch_add(i); }, 0);
    EXPECT_EQ(4950u, sum.load()) << threads << " threads";
  }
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
