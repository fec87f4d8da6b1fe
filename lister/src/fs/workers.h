// The worker threads of the listing: one pool that the entry makes for the whole run, started
// the first time a listing has enough work to share, joined when the run ends.
// Jobs store their results by index or in records of their own, so what a listing shows
// never depends on how many workers there are or which finished first.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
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

/// A fixed set of worker threads that runs batches of jobs numbered 0 to n - 1, and single
/// jobs handed out through a `JobGroup` and not waited for one by one.
///
/// Any thread may hand out work, a job too: the thread that hands out a batch takes its jobs
/// itself while idle workers join in, and one waiting for a group runs the queued jobs when
/// there is no worker, so a pool whose threads could not be started still gets every job done.
class WorkerPool {
 public:
  /// A pool of up to `threads` workers, as many as the system allows when it refuses some,
  /// started when the first work is shared: a listing too small to share any starts none.
  /// `threads` may be a function giving the count, asked then.
  explicit WorkerPool(unsigned threads);
  explicit WorkerPool(unsigned (*threads)());
  /// Joins the workers, which are idle by then.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  /// The workers started so far (0 before the first shared work, or when none could be).
  unsigned size() const;

  /// Runs `job(i)` for every i below `count` and returns when all have finished, shared with
  /// the workers that have nothing else to do. Batches of fewer than `shared_from` jobs,
  /// where waking the workers would cost more than it saves, run on the calling thread alone. The
  /// first exception a job throws is thrown here, once every job that started has ended.
  template <typename Job>
  void for_each_index(std::size_t count, Job&& job, std::size_t shared_from = kSharedFrom) {
    run_batch(
        count, [](void* context, std::size_t i) { (*static_cast<Job*>(context))(i); },
        static_cast<void*>(&job), shared_from);
  }

  /// The smallest batch that is shared by default: a few dozen status reads.
  static constexpr std::size_t kSharedFrom = 48;

  /// How `for_each_produced` learns that more jobs may run.
  class Publisher {
   public:
    /// The jobs below `count` may run; `count` never goes down.
    void operator()(std::size_t count) const;

   private:
    friend class WorkerPool;
    explicit Publisher(void* batch) : batch_(batch) {}
    void* batch_;
  };

  /// Runs `job(i)` for every i below a count that grows while `produce(publish)` runs on the
  /// calling thread (reading what the jobs need, say): the idle workers are asked first and
  /// take each job as soon as `publish` lets it run; once `produce` returns, the calling
  /// thread takes what is left. The first exception a job throws is thrown here, once every
  /// job that started has ended.
  template <typename Job, typename Produce>
  void for_each_produced(Job&& job, Produce&& produce) {
    run_produced(
        [](void* context, std::size_t i) { (*static_cast<Job*>(context))(i); },
        static_cast<void*>(&job),
        [](void* context, const Publisher& publish) { (*static_cast<Produce*>(context))(publish); },
        static_cast<void*>(&produce));
  }

 private:
  friend class JobGroup;
  using JobFunction = void (*)(void* context, std::size_t index);
  using ProduceFunction = void (*)(void* context, const Publisher& publish);
  struct Batch;

  void run_batch(std::size_t count, JobFunction function, void* context, std::size_t shared_from);
  void run_produced(JobFunction function, void* context, ProduceFunction produce,
                    void* produce_context);
  // Queues a share of `batch` for each of up to `most` idle workers; how many.
  std::size_t share(const std::shared_ptr<Batch>& batch, std::size_t most);
  // Starts the workers unless done already; whether there are any.
  bool ensure_started();
  void work();
  // Queues a job: ahead of the others (a batch's share, which someone waits for) or behind;
  // counts it in `pending` (under the lock) once it is queued.
  void enqueue(std::function<void()> job, bool ahead, std::size_t* pending = nullptr);
  // Runs one queued job on the calling thread; false when none was queued.
  bool run_one_queued();

  unsigned (*count_)() = nullptr;
  unsigned wanted_ = 0;
  std::once_flag start_once_;
  std::vector<std::thread> threads_;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  // Told whenever a job of a group ends, for whoever waits for one.
  std::condition_variable done_;
  std::deque<std::function<void()>> queue_;
  // Workers running a job.
  std::size_t busy_ = 0;
  // Jobs of groups ended so far.
  std::uint64_t finished_ = 0;
  bool stopping_ = false;
};

/// Jobs handed to a pool one at a time, not waited for one by one: the thread that hands
/// them out goes on with its own work and waits, when it must, for a condition of its own
/// (a result the jobs store) or for all of them. When the pool has no worker, the waiting
/// thread runs the queued jobs itself, so that every job ends even then.
class JobGroup {
 public:
  explicit JobGroup(WorkerPool& pool) : pool_(pool) {}
  /// Waits for every job still queued or running (their failures are dropped).
  ~JobGroup();
  JobGroup(const JobGroup&) = delete;
  JobGroup& operator=(const JobGroup&) = delete;

  /// Queues `job` behind the jobs queued before it.
  void submit(std::function<void()> job);

  /// Returns once `done()` holds; `done` is asked again each time a job of the pool ends.
  /// The first exception a job of the group threw is thrown here.
  template <typename Done>
  void wait_until(Done done) {
    wait_for([](void* context) { return (*static_cast<Done*>(context))(); },
             static_cast<void*>(&done));
  }
  /// Waits for every job of the group.
  void wait();

 private:
  void wait_for(bool (*done)(void*), void* context);

  WorkerPool& pool_;
  // Under the pool's lock.
  std::size_t pending_ = 0;
  std::exception_ptr error_;
};

}  // namespace kiv
