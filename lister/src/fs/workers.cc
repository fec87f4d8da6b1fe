// The worker pool and the count of CPUs it is sized by.
#include "fs/workers.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <fstream>
#include <iterator>
#include <limits>
#include <new>
#include <string>

#include "fs/address_space.h"

namespace kiv {

namespace {

// The parts of a cgroup file that matter are a line or two; nothing more is read.
constexpr std::size_t kCgroupFileLimit = 64 * 1024;

std::optional<std::string> read_small_file(const std::string& path) {
  std::ifstream in(path);
  if (!in)
    return std::nullopt;
  std::string text(kCgroupFileLimit, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

std::optional<std::uint64_t> number_of(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end == text.data())
    return std::nullopt;
  return value;
}

std::string_view first_line(std::string_view text) {
  return text.substr(0, text.find('\n'));
}

unsigned affinity_cpus() {
  // Masks of machines with more CPUs than the default set holds need a larger one.
  for (int cpus = CPU_SETSIZE; cpus <= (1 << 16); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (!set)
      break;
    const std::size_t size = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(size, set);
    const bool read = sched_getaffinity(0, size, set) == 0;
    const int count = read ? CPU_COUNT_S(size, set) : 0;
    CPU_FREE(set);
    if (read)
      return static_cast<unsigned>(std::max(count, 1));
    if (errno != EINVAL)
      break;
  }
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware == 0 ? 1 : hardware;
}

// The quota of a cgroup v1 cpu controller directory: quota over period, rounded up.
std::optional<unsigned> v1_quota(const std::string& dir) {
  const auto quota_text = read_small_file(dir + "/cpu.cfs_quota_us");
  const auto period_text = read_small_file(dir + "/cpu.cfs_period_us");
  if (!quota_text || !period_text || first_line(*quota_text).starts_with('-'))
    return std::nullopt;
  return cpus_of_quota(std::string(first_line(*quota_text)) + " " +
                       std::string(first_line(*period_text)));
}

// The smallest quota of the cgroup at `path` under `root` and of its ancestors.
template <typename Quota>
std::optional<unsigned> smallest_quota(const std::string& root, std::string path, Quota quota) {
  std::optional<unsigned> smallest;
  for (;;) {
    if (const std::optional<unsigned> here = quota(root + path)) {
      if (!smallest || *here < *smallest)
        smallest = here;
    }
    if (path.empty() || path == "/")
      return smallest;
    const std::size_t slash = path.rfind('/');
    path.resize(slash == std::string::npos ? 0 : slash);
  }
}

std::optional<unsigned> cgroup_cpus() {
  const std::optional<std::string> cgroups = read_small_file("/proc/self/cgroup");
  if (!cgroups)
    return std::nullopt;
  std::optional<unsigned> smallest;
  const auto take = [&](std::optional<unsigned> cpus) {
    if (cpus && (!smallest || *cpus < *smallest))
      smallest = cpus;
  };
  std::string_view rest = *cgroups;
  while (!rest.empty()) {
    const std::string_view line = first_line(rest);
    rest.remove_prefix(std::min(rest.size(), line.size() + 1));
    // "hierarchy-id:controllers:path"; the unified hierarchy has id 0 and no controllers.
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos)
      continue;
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    const std::string path(line.substr(second + 1));
    if (line.substr(0, first) == "0" && controllers.empty()) {
      take(smallest_quota("/sys/fs/cgroup", path, [](const std::string& dir) {
        const auto text = read_small_file(dir + "/cpu.max");
        return text ? cpus_of_quota(first_line(*text)) : std::nullopt;
      }));
      continue;
    }
    std::string_view names = controllers;
    while (!names.empty()) {
      const std::string_view name = names.substr(0, names.find(','));
      names.remove_prefix(std::min(names.size(), name.size() + 1));
      if (name == "cpu") {
        for (const char* root : {"/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu,cpuacct"})
          take(smallest_quota(root, path, v1_quota));
      }
    }
  }
  return smallest;
}

}  // namespace

std::optional<unsigned> cpus_of_quota(std::string_view cpu_max) {
  const std::size_t blank = cpu_max.find(' ');
  if (blank == std::string_view::npos)
    return std::nullopt;
  const std::optional<std::uint64_t> quota = number_of(cpu_max.substr(0, blank));
  const std::optional<std::uint64_t> period = number_of(cpu_max.substr(blank + 1));
  if (!quota || !period || *period == 0)
    return std::nullopt;
  const std::uint64_t cpus = *quota / *period + (*quota % *period != 0 ? 1 : 0);
  return static_cast<unsigned>(std::clamp<std::uint64_t>(cpus, 1, 1u << 16));
}

unsigned available_cpus() {
  const unsigned affinity = affinity_cpus();
  const std::optional<unsigned> quota = cgroup_cpus();
  return quota ? std::max(1u, std::min(affinity, *quota)) : affinity;
}

unsigned worker_threads() {
  return threads_within(available_cpus(), address_space_limit());
}

// The jobs produced that wake one more waiting taker of a growing batch.
constexpr std::size_t kJobsPerWaking = 128;

struct WorkerPool::Batch {
  // The jobs that may run: all of them from the start, or, while `growing`, those produced
  // so far.
  std::atomic<std::size_t> count{0};
  std::atomic<bool> growing{false};
  std::size_t chunk;
  JobFunction function;
  void* context;
  std::atomic<std::size_t> next{0};
  // Takers inside a chunk: the batch has ended when every chunk is taken and none is.
  std::atomic<unsigned> running{0};
  // Set by the first failure: nobody takes more.
  std::atomic<bool> stopped{false};
  // Takers waiting for more jobs to be produced.
  std::atomic<unsigned> waiting{0};
  // Held to report a failure, and to tell the thread that waits that the batch has ended.
  std::mutex lock;
  std::condition_variable ended_signal;
  std::condition_variable more_signal;
  std::exception_ptr error;

  bool ended() const {
    return !growing.load() && (stopped.load() || next.load() >= count.load()) &&
           running.load() == 0;
  }

  // Waits until job `at` may run; false when it never will.
  bool wait_for(std::size_t at) {
    if (!growing.load())
      return false;
    std::unique_lock<std::mutex> hold(lock);
    waiting.fetch_add(1);
    more_signal.wait(hold, [&] { return count.load() > at || !growing.load() || stopped.load(); });
    waiting.fetch_sub(1);
    return count.load() > at && !stopped.load();
  }

  void publish(std::size_t jobs) {
    const std::size_t added = jobs - count.exchange(jobs);
    // Seen with `waiting` in one order: a taker that counts itself after this sees the jobs.
    const std::size_t idle = waiting.load();
    if (idle == 0)
      return;
    // As many takers woken as the new jobs keep busy a while: waking one costs more than a
    // few cheap jobs take.
    const std::size_t wanted = (added + kJobsPerWaking - 1) / kJobsPerWaking;
    const std::lock_guard<std::mutex> hold(lock);
    if (wanted >= idle) {
      more_signal.notify_all();
      return;
    }
    for (std::size_t i = 0; i < wanted; ++i)
      more_signal.notify_one();
  }

  void close() {
    {
      const std::lock_guard<std::mutex> hold(lock);
      growing.store(false);
    }
    more_signal.notify_all();
  }

  // Takes chunks until none is left; the first exception ends the taking. Of a growing batch,
  // the jobs of a chunk are run as soon as each is produced.
  void take() {
    for (;;) {
      if (stopped.load(std::memory_order_relaxed))
        return;
      running.fetch_add(1);
      const std::size_t start = next.fetch_add(chunk);
      const std::size_t stop = start + chunk;
      bool more = true;
      for (std::size_t at = start; at < stop;) {
        const std::size_t produced = count.load(std::memory_order_acquire);
        if (produced <= at) {
          if (!wait_for(at)) {
            more = false;
            break;
          }
          continue;
        }
        const std::size_t end = std::min(stop, produced);
        try {
          for (std::size_t i = at; i < end; ++i)
            function(context, i);
        } catch (...) {
          {
            const std::lock_guard<std::mutex> hold(lock);
            if (!error)
              error = std::current_exception();
            stopped.store(true);
          }
          more_signal.notify_all();
          more = false;
          break;
        }
        at = end;
      }
      running.fetch_sub(1);
      if (!more)
        return;
    }
  }
};

void WorkerPool::Publisher::operator()(std::size_t count) const {
  static_cast<Batch*>(batch_)->publish(count);
}

WorkerPool::WorkerPool(unsigned threads) : wanted_(threads) {}

WorkerPool::WorkerPool(unsigned (*threads)()) : count_(threads) {}

unsigned WorkerPool::size() const {
  const std::lock_guard<std::mutex> hold(lock_);
  return static_cast<unsigned>(threads_.size());
}

bool WorkerPool::ensure_started() {
  std::call_once(start_once_, [this] {
    const unsigned wanted = count_ ? count_() : wanted_;
    std::vector<std::thread> threads;
    threads.reserve(wanted);
    for (unsigned i = 0; i < wanted; ++i) {
      // A system that refuses a thread (no memory, a limit on processes) gets fewer workers;
      // the threads that hand out work take their share of it anyway.
      try {
        threads.emplace_back([this] { work(); });
      } catch (...) {
        break;
      }
    }
    const std::lock_guard<std::mutex> hold(lock_);
    threads_ = std::move(threads);
  });
  const std::lock_guard<std::mutex> hold(lock_);
  return !threads_.empty();
}

WorkerPool::~WorkerPool() {
  {
    const std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_)
    thread.join();
}

void WorkerPool::enqueue(std::function<void()> job, bool ahead, std::size_t* pending) {
  {
    // Nothing changes when the queue cannot grow: the caller learns it from the exception.
    const std::lock_guard<std::mutex> hold(lock_);
    if (ahead)
      queue_.push_front(std::move(job));
    else
      queue_.push_back(std::move(job));
    if (pending)
      ++*pending;
  }
  wake_.notify_one();
}

bool WorkerPool::run_one_queued() {
  std::function<void()> job;
  {
    const std::lock_guard<std::mutex> hold(lock_);
    if (queue_.empty())
      return false;
    job = std::move(queue_.front());
    queue_.pop_front();
  }
  job();
  return true;
}

std::size_t WorkerPool::share(const std::shared_ptr<Batch>& batch, std::size_t most) {
  std::size_t idle = 0;
  {
    const std::lock_guard<std::mutex> hold(lock_);
    // Workers not running a job and not wanted by one queued already: when every worker is
    // busy (each with a directory of its own, say), the batch is its thread's alone.
    const std::size_t spoken_for = busy_ + queue_.size();
    idle = threads_.size() > spoken_for ? threads_.size() - spoken_for : 0;
  }
  // A share that starts after the batch has ended finds nothing to take: it holds the batch
  // by a pointer of its own, and the batch's function is not called again.
  const std::size_t shares = std::min(idle, most);
  for (std::size_t i = 0; i < shares; ++i) {
    // Short of memory for another share, the threads already asked take the batch.
    try {
      enqueue(
          [batch] {
            // Whoever ends it tells the thread that waits, even one that took nothing: the
            // thread may have seen it among the takers.
            batch->take();
            if (batch->ended()) {
              const std::lock_guard<std::mutex> hold(batch->lock);
              batch->ended_signal.notify_all();
            }
          },
          true);
    } catch (const std::bad_alloc&) {
      return i;
    }
  }
  return shares;
}

void WorkerPool::run_batch(std::size_t count, JobFunction function, void* context,
                           std::size_t shared_from) {
  if (count < shared_from || count == 0 || !ensure_started()) {
    for (std::size_t i = 0; i < count; ++i)
      function(context, i);
    return;
  }
  auto batch = std::make_shared<Batch>();
  batch->count.store(count);
  batch->function = function;
  batch->context = context;
  // Chunks small enough that the threads finish together, large enough that taking one is
  // rare beside the work in it.
  const std::size_t workers = size();
  batch->chunk = std::clamp<std::size_t>(count / ((workers + 1) * 8), 1, 256);
  const std::size_t chunks = (count + batch->chunk - 1) / batch->chunk;
  const std::size_t shares = share(batch, chunks - 1);
  batch->take();
  if (shares != 0) {
    std::unique_lock<std::mutex> hold(batch->lock);
    batch->ended_signal.wait(hold, [&] { return batch->ended(); });
  }
  if (batch->error)
    std::rethrow_exception(batch->error);
}

void WorkerPool::run_produced(JobFunction function, void* context, ProduceFunction produce,
                              void* produce_context) {
  auto batch = std::make_shared<Batch>();
  batch->growing.store(true);
  batch->function = function;
  batch->context = context;
  // Jobs come a few hundred at a time, and a worker takes a chunk's jobs as they come.
  batch->chunk = 32;
  const std::size_t shares =
      ensure_started() ? share(batch, std::numeric_limits<std::size_t>::max()) : 0;
  // Whatever ends the producing, the takers learn that no more will come, and the jobs
  // that started end before the caller's context goes.
  std::exception_ptr failed;
  try {
    produce(produce_context, Publisher(batch.get()));
  } catch (...) {
    failed = std::current_exception();
    batch->stopped.store(true);
  }
  batch->close();
  if (!failed)
    batch->take();
  if (shares != 0) {
    std::unique_lock<std::mutex> hold(batch->lock);
    batch->ended_signal.wait(hold, [&] { return batch->ended(); });
  }
  if (failed)
    std::rethrow_exception(failed);
  if (batch->error)
    std::rethrow_exception(batch->error);
}

void WorkerPool::work() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    wake_.wait(hold, [&] { return stopping_ || !queue_.empty(); });
    if (stopping_)
      return;
    std::function<void()> job = std::move(queue_.front());
    queue_.pop_front();
    ++busy_;
    hold.unlock();
    job();
    job = nullptr;
    hold.lock();
    --busy_;
  }
}

void JobGroup::submit(std::function<void()> job) {
  WorkerPool& pool = pool_;
  // Without workers the job waits in the queue for the thread that waits for the group.
  (void)pool.ensure_started();
  std::function<void()> counted = [this, &pool, job = std::move(job)] {
    std::exception_ptr error;
    try {
      job();
    } catch (...) {
      error = std::current_exception();
    }
    {
      const std::lock_guard<std::mutex> hold(pool.lock_);
      if (error && !error_)
        error_ = error;
      --pending_;
      ++pool.finished_;
    }
    // The group may be gone from here on: its thread may have seen the last job end.
    pool.done_.notify_all();
  };
  pool.enqueue(std::move(counted), false, &pending_);
}

void JobGroup::wait_for(bool (*done)(void*), void* context) {
  WorkerPool& pool = pool_;
  // Without workers, the queued jobs are this thread's to run; with them, it only waits.
  const bool alone = pool.size() == 0;
  for (;;) {
    std::uint64_t seen = 0;
    {
      const std::lock_guard<std::mutex> hold(pool.lock_);
      seen = pool.finished_;
    }
    const bool finished = done(context);
    {
      // Asked after `done`: a job that failed and then let `done` hold (the group's last) is
      // thrown, not passed over.
      const std::lock_guard<std::mutex> hold(pool.lock_);
      if (error_)
        std::rethrow_exception(std::exchange(error_, nullptr));
    }
    if (finished)
      return;
    if (alone && pool.run_one_queued())
      continue;
    std::unique_lock<std::mutex> hold(pool.lock_);
    pool.done_.wait(hold, [&] { return pool.finished_ != seen; });
  }
}

void JobGroup::wait() {
  wait_until([this] {
    const std::lock_guard<std::mutex> hold(pool_.lock_);
    return pending_ == 0;
  });
}

JobGroup::~JobGroup() {
  // A failure nobody asks for any more is dropped: the jobs must end before the group goes.
  for (;;) {
    try {
      wait();
      return;
    } catch (...) {
    }
  }
}

}  // namespace kiv
