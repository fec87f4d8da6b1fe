// The worker threads of the listing: one pool that the entry makes for the whole run, started
// the first time a listing has enough work to share, joined when the run ends.
// Only the calling thread hands out work; jobs store their results by index, so what a
// listing shows never depends on how many workers there are or which finished first.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace kiv {

/// The CPUs the process may use: those of its affinity mask, fewer when a cgroup quota (v2
/// `cpu.max` of its cgroup or an ancestor, or v1 `cpu.cfs_quota_us`) allows less; at least 1.
unsigned available_cpus();

/// The CPUs a cgroup v2 `cpu.max` line allows ("200000 100000" gives 2, "150000 100000" 2):
/// the quota over the period, rounded up; nothing for "max" or a line that cannot be read.
std::optional<unsigned> cpus_of_quota(std::string_view cpu_max);

/// The workers a pool gets: one per available CPU, fewer when the address space is limited
/// too tightly for each to have its stack and share.
unsigned worker_threads();

/// A fixed set of worker threads that runs batches of jobs numbered 0 to n - 1.
///
/// One thread at a time hands out a batch (`for_each_index`) and waits for it; meanwhile it
/// takes jobs itself, so a pool whose threads could not be started still gets every job done.
/// A job that hands out work of its own runs it at once, on its own thread: workers never
/// submit jobs.
class WorkerPool {
 public:
  /// A pool of up to `threads` workers, as many as the system allows when it refuses some,
  /// started when the first batch is shared: a listing too small to share any starts none.
  /// `threads` may be a function giving the count, asked then.
  explicit WorkerPool(unsigned threads);
  explicit WorkerPool(unsigned (*threads)());
  /// Joins the workers, which are idle by then.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  /// The workers started so far (0 before the first shared batch, or when none could be).
  unsigned size() const;

  /// Runs `job(i)` for every i below `count` and returns when all have finished. Batches of
  /// fewer than `shared_from` jobs, where waking the workers would cost more than it saves,
  /// run on the calling thread alone. The first exception a job throws is thrown here, once
  /// every job has ended.
  template <typename Job>
  void for_each_index(std::size_t count, Job&& job, std::size_t shared_from = kSharedFrom) {
    run_batch(
        count, [](void* context, std::size_t i) { (*static_cast<Job*>(context))(i); },
        static_cast<void*>(&job), shared_from);
  }

  /// The smallest batch that is shared by default: a few dozen status reads.
  static constexpr std::size_t kSharedFrom = 48;

 private:
  using JobFunction = void (*)(void* context, std::size_t index);
  struct Batch;

  void run_batch(std::size_t count, JobFunction function, void* context, std::size_t shared_from);
  void start();
  void work();

  unsigned (*count_)() = nullptr;
  unsigned wanted_ = 0;
  bool started_ = false;
  std::vector<std::thread> threads_;
  // Held by the thread that hands out a batch, for as long as the batch lasts.
  std::mutex submit_lock_;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable done_;
  Batch* batch_ = nullptr;
  std::uint64_t generation_ = 0;
  bool stopping_ = false;
};

}  // namespace kiv
