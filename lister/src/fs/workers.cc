// The worker pool and the count of CPUs it is sized by.
#include "fs/workers.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <fstream>
#include <iterator>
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

// Set while a thread runs jobs (always, on the pool's own threads): what a job hands out,
// its thread runs itself.
thread_local bool running_jobs = false;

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

struct WorkerPool::Batch {
  std::size_t count;
  std::size_t chunk;
  JobFunction function;
  void* context;
  std::atomic<std::size_t> next{0};
  // Under the pool's lock: the workers still in the batch, and the first failure.
  unsigned active = 0;
  std::exception_ptr error;
};

WorkerPool::WorkerPool(unsigned threads) : wanted_(threads) {}

WorkerPool::WorkerPool(unsigned (*threads)()) : count_(threads) {}

unsigned WorkerPool::size() const {
  const std::lock_guard<std::mutex> hold(lock_);
  return static_cast<unsigned>(threads_.size());
}

void WorkerPool::start() {
  started_ = true;
  const unsigned wanted = count_ ? count_() : wanted_;
  std::vector<std::thread> threads;
  threads.reserve(wanted);
  for (unsigned i = 0; i < wanted; ++i) {
    // A system that refuses a thread (no memory, a limit on processes) gets fewer workers;
    // the calling thread takes its share of every batch anyway.
    try {
      threads.emplace_back([this] { work(); });
    } catch (...) {
      break;
    }
  }
  const std::lock_guard<std::mutex> hold(lock_);
  threads_ = std::move(threads);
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

namespace {

// Takes chunks of the batch until none is left; the first exception ends the taking.
template <typename Batch, typename Fail>
void take_jobs(Batch& batch, Fail fail) {
  for (;;) {
    const std::size_t start = batch.next.fetch_add(batch.chunk, std::memory_order_relaxed);
    if (start >= batch.count)
      return;
    const std::size_t end = std::min(batch.count, start + batch.chunk);
    try {
      for (std::size_t i = start; i < end; ++i)
        batch.function(batch.context, i);
    } catch (...) {
      fail(std::current_exception());
      batch.next.store(batch.count, std::memory_order_relaxed);
      return;
    }
  }
}

}  // namespace

void WorkerPool::run_batch(std::size_t count, JobFunction function, void* context,
                           std::size_t shared_from) {
  const auto alone = [&] {
    for (std::size_t i = 0; i < count; ++i)
      function(context, i);
  };
  if (running_jobs || count < shared_from || count == 0)
    return alone();
  const std::lock_guard<std::mutex> one_batch(submit_lock_);
  if (!started_)
    start();
  if (threads_.empty()) {
    // A job that hands out work of its own runs it itself, here too: the batch's lock is
    // held, so handing it out would wait for ever.
    running_jobs = true;
    try {
      alone();
    } catch (...) {
      running_jobs = false;
      throw;
    }
    running_jobs = false;
    return;
  }
  Batch batch{.count = count, .chunk = 1, .function = function, .context = context};
  // Chunks small enough that the threads finish together, large enough that taking one is
  // rare beside the work in it.
  const std::size_t takers = threads_.size() + 1;
  batch.chunk = std::clamp<std::size_t>(count / (takers * 8), 1, 256);
  {
    const std::lock_guard<std::mutex> hold(lock_);
    batch_ = &batch;
    ++generation_;
  }
  wake_.notify_all();
  std::exception_ptr own_error;
  running_jobs = true;
  take_jobs(batch, [&](std::exception_ptr error) { own_error = error; });
  running_jobs = false;
  {
    std::unique_lock<std::mutex> hold(lock_);
    // Every job is taken: a worker that wakes now finds nothing to join.
    batch_ = nullptr;
    done_.wait(hold, [&] { return batch.active == 0; });
  }
  if (own_error)
    std::rethrow_exception(own_error);
  if (batch.error)
    std::rethrow_exception(batch.error);
}

void WorkerPool::work() {
  running_jobs = true;
  std::uint64_t seen = 0;
  for (;;) {
    Batch* batch = nullptr;
    {
      std::unique_lock<std::mutex> hold(lock_);
      wake_.wait(hold, [&] { return stopping_ || (batch_ && generation_ != seen); });
      if (stopping_)
        return;
      seen = generation_;
      batch = batch_;
      ++batch->active;
    }
    take_jobs(*batch, [&](std::exception_ptr error) {
      const std::lock_guard<std::mutex> hold(lock_);
      if (!batch->error)
        batch->error = error;
    });
    bool last = false;
    {
      const std::lock_guard<std::mutex> hold(lock_);
      last = --batch->active == 0;
    }
    // The batch lives on the stack of the thread that handed it out: not touched from here.
    if (last)
      done_.notify_all();
  }
}

}  // namespace kiv
