// The pool's tasks, the connections they serve and the ones waiting for a task.
#include "http/connection_pool.h"

#include <sys/resource.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace tavo {
namespace {

// Descriptors kept back for everything but the connections: the listener, the standard
// streams, the media center's requests, the log.
constexpr size_t kReservedDescriptors = 16;
// How long to wait before trying again to start a task when none could be started.
constexpr auto kStartRetry = std::chrono::milliseconds(50);

}  // namespace

size_t ConnectionCapacity(size_t wanted) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return wanted;
  size_t usable = limit.rlim_cur > kReservedDescriptors ? limit.rlim_cur - kReservedDescriptors : 0;
  return std::clamp<size_t>(usable / 2, 1, wanted);
}

class ConnectionPool::State {
 public:
  State(size_t capacity, Serve serve) : capacity_(std::max<size_t>(capacity, 1)), serve_(serve) {}

  Status Run(Listener& listener) {
    while (true) {
      WaitForRoom();
      auto accepted = listener.Accept();
      if (!accepted) {
        Stop();
        return Error{accepted.error()};
      }
      Add(std::move(accepted).value());
    }
  }

 private:
  struct Served {
    Connection* connection = nullptr;
    Activity activity;
    bool evicted = false;
  };

  // Until a connection more may be taken: one is free, or one may be evicted for it.
  void WaitForRoom() {
    std::unique_lock lock(mutex_);
    while (true) {
      StartTasks(lock);
      if (open_ < capacity_ || Evictable() != served_.end())
        return;
      changed_.wait_for(lock, std::chrono::seconds(1));
    }
  }

  // The connection that has waited longest for a request, among those not evicted yet.
  std::list<Served>::iterator Evictable() {
    auto oldest = served_.end();
    for (auto it = served_.begin(); it != served_.end(); ++it) {
      int64_t since = it->activity.idle_since();
      if (!it->evicted && since != Activity::kBusy &&
          (oldest == served_.end() || since < oldest->activity.idle_since()))
        oldest = it;
    }
    return oldest;
  }

  void Add(std::unique_ptr<Connection> connection) {
    std::unique_lock lock(mutex_);
    ++open_;
    waiting_.push_back(std::move(connection));
    StartTasks(lock);
    // No task free for it (all taken, or no more could be started): the longest idle
    // connection makes room.
    if (waiting_.size() > free_tasks_) {
      if (auto evicted = Evictable(); evicted != served_.end()) {
        evicted->evicted = true;
        evicted->connection->Shutdown();
      }
    }
    changed_.notify_all();
  }

  // Starts tasks while connections wait and fewer tasks than them are free. When not even
  // one task can be started, tries again a little later rather than leave them waiting.
  void StartTasks(std::unique_lock<std::mutex>& lock) {
    while (waiting_.size() > free_tasks_ && tasks_.size() < capacity_) {
      try {
        tasks_.emplace_back([this] { Work(); });
        ++free_tasks_;
      } catch (const std::system_error&) {
        if (!tasks_.empty())
          return;  // the tasks there are will take the connections in turn
        lock.unlock();
        std::this_thread::sleep_for(kStartRetry);
        lock.lock();
      }
    }
  }

  void Work() {
    std::unique_lock lock(mutex_);
    while (true) {
      changed_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
      if (stopping_)
        return;
      std::unique_ptr<Connection> connection = TakeNext();
      --free_tasks_;
      auto served = served_.emplace(served_.end());
      served->connection = connection.get();
      lock.unlock();
      serve_(*connection, served->activity);
      lock.lock();
      served_.erase(served);
      lock.unlock();
      connection.reset();  // closed outside the lock; nobody can reach it any more
      lock.lock();
      --open_;
      ++free_tasks_;
      changed_.notify_all();
    }
  }

  // The next connection for a free task. Connections wait for one only when fewer tasks
  // could be started than connections may be open; a flood of idle ones must not keep a
  // request waiting behind them. So the first that has sent something (or closed), in the
  // order they came; when none has, the newest, which is the likeliest to send soon.
  std::unique_ptr<Connection> TakeNext() {
    auto next = std::find_if(waiting_.begin(), waiting_.end(), [](const auto& connection) {
      return connection->WaitReadable(std::chrono::milliseconds(0));
    });
    if (next == waiting_.end())
      next = std::prev(waiting_.end());
    std::unique_ptr<Connection> connection = std::move(*next);
    waiting_.erase(next);
    return connection;
  }

  void Stop() {
    std::vector<std::thread> tasks;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      for (Served& served : served_)
        served.connection->Shutdown();
      waiting_.clear();
      tasks.swap(tasks_);
    }
    changed_.notify_all();
    for (std::thread& task : tasks)
      task.join();
  }

  const size_t capacity_;
  const Serve serve_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::unique_ptr<Connection>> waiting_;
  std::list<Served> served_;
  std::vector<std::thread> tasks_;
  size_t free_tasks_ = 0;  // tasks waiting for a connection
  size_t open_ = 0;        // connections waiting or being served
  bool stopping_ = false;
};

ConnectionPool::ConnectionPool(size_t capacity, Serve serve)
    : state_(std::make_unique<State>(capacity, std::move(serve))) {}

ConnectionPool::~ConnectionPool() = default;

Status ConnectionPool::Run(Listener& listener) {
  return state_->Run(listener);
}

}  // namespace tavo
