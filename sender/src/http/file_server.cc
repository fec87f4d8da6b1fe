// The file server's tasks: one accepts, a few others each wait on their share of the
// connections with epoll and move their bytes when the sockets are ready; deadlines are
// timers, not waiting tasks.
#include "http/file_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace tavo {
namespace {

using Clock = std::chrono::steady_clock;

// Descriptors kept back for everything but the connections: the listener, the standard
// streams, the loops' own, the media center's requests, the log.
constexpr size_t kReservedDescriptors = 16;
// Connections enough to be worth a task of their own, and the most tasks: more than one lets
// the processors share large downloads.
constexpr size_t kConnectionsPerLoop = 32;
constexpr size_t kMostLoops = 8;
// Bytes sent to one connection before the others of its task get their turn.
constexpr size_t kTurnBytes = 4 << 20;
// Accepted connections that a task has not taken yet, at most: beyond them accepting waits.
constexpr size_t kMostHandedOver = 64;
// How long to wait before trying again to start a task when none could be started.
constexpr auto kStartRetry = std::chrono::milliseconds(50);
constexpr int kMostEvents = 256;

// How many connections a server may hold open at once: `wanted`, or fewer when the process
// may not open twice as many descriptors (each answer opens the file too).
size_t ConnectionCapacity(size_t wanted) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return std::max<size_t>(wanted, 1);
  size_t usable = limit.rlim_cur > kReservedDescriptors ? limit.rlim_cur - kReservedDescriptors : 0;
  return std::clamp<size_t>(usable / 2, 1, std::max<size_t>(wanted, 1));
}

// A write to a connection that the peer has closed raises SIGPIPE in the task that wrote
// (sendfile has no flag against it); the loops block it, and take each one raised.
void TakePendingPipeSignal() {
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  timespec none{};
  while (::sigtimedwait(&pipe, nullptr, &none) == SIGPIPE) {
  }
}

// One connection of a loop.
struct Served {
  Served(std::unique_ptr<Connection> taken, const FileAnswerer& answerer,
         const ServerLimits& limits)
      : connection(std::move(taken)), fd(connection->Descriptor()), exchange(answerer, limits) {}

  std::unique_ptr<Connection> connection;
  int fd;
  Exchange exchange;
  uint64_t turn = UINT64_MAX;  // of the exchange, when its timer was set
  Clock::time_point since;     // the phase's start
  Clock::time_point deadline;  // the phase's end, but while sending: see `progress`
  Clock::time_point progress;  // the last bytes that went out
  int64_t sent = 0;            // bytes of the answers since sending began
  std::multimap<Clock::time_point, Served*>::iterator timer;
  std::list<Served>::iterator self;
  bool queued = false;  // in the list of connections that have more to do at once
  bool closed = false;
};

// A task's share of the connections: it takes the ones handed to it, waits on all of them at
// once and serves each as far as its socket lets it.
class Loop {
 public:
  Loop(const FileAnswerer& answerer, const ServerLimits& limits)
      : answerer_(answerer),
        limits_(limits),
        epoll_(::epoll_create1(EPOLL_CLOEXEC)),
        wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    epoll_event event{.events = EPOLLIN, .data = {.ptr = nullptr}};
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &event);
  }
  ~Loop() {
    ::close(wake_);
    ::close(epoll_);
  }
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;

  bool usable() const { return epoll_ >= 0 && wake_ >= 0; }

  // How many connections it may hold open; beyond them a new one closes one of them.
  void set_capacity(size_t capacity) { capacity_ = std::max<size_t>(capacity, 1); }

  // Connections open or handed over and not taken yet: for choosing the least loaded loop.
  size_t load() const { return load_; }

  // Hands a new connection over; waits while too many wait for it already.
  void Hand(std::unique_ptr<Connection> connection) {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [this] { return stopping_ || handed_.size() < kMostHandedOver; });
    if (stopping_)
      return;
    handed_.push_back(std::move(connection));
    ++load_;
    lock.unlock();
    Wake();
  }

  void Stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    room_.notify_all();
    Wake();
  }

  // Serves until stopped, then closes every connection.
  void Run() {
    epoll_event events[kMostEvents];
    while (true) {
      int count = ::epoll_wait(epoll_, events, kMostEvents, WaitLimit());
      if (count < 0 && errno != EINTR)
        count = 0;
      auto now = Clock::now();
      for (int i = 0; i < count; ++i) {
        if (events[i].data.ptr == nullptr) {
          uint64_t ignored = 0;
          [[maybe_unused]] ssize_t got = ::read(wake_, &ignored, sizeof ignored);
          continue;
        }
        Drive(*static_cast<Served*>(events[i].data.ptr), now);
      }
      if (!TakeHanded(now))
        break;
      // Those that used up their turn go on, in the order they stopped.
      std::deque<Served*> queued;
      queued.swap(queued_);
      for (Served* served : queued) {
        if (!served->queued)
          continue;  // closed meanwhile
        served->queued = false;
        Drive(*served, now);
      }
      Expire(Clock::now());
      buried_.clear();
    }
    for (Served& served : served_)
      served.exchange.Close();
    served_.clear();
    buried_.clear();
    std::lock_guard lock(mutex_);
    handed_.clear();
  }

 private:
  void Wake() {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(wake_, &one, sizeof one);
  }

  // Until the next deadline, or no wait at all while some connection has more to do.
  int WaitLimit() const {
    if (!queued_.empty())
      return 0;
    if (timers_.empty())
      return -1;
    auto left = timers_.begin()->first - Clock::now();
    if (left <= Clock::duration::zero())
      return 0;
    // Rounded up: waking before the deadline would only mean waiting again.
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<int64_t>(ms, 60'000));
  }

  // Takes the connections handed over; false once stopped.
  bool TakeHanded(Clock::time_point now) {
    std::deque<std::unique_ptr<Connection>> handed;
    {
      std::lock_guard lock(mutex_);
      if (stopping_)
        return false;
      handed.swap(handed_);
    }
    if (handed.empty())
      return true;
    room_.notify_all();
    for (auto& connection : handed)
      Add(std::move(connection), now);
    return true;
  }

  void Add(std::unique_ptr<Connection> connection, Clock::time_point now) {
    if (served_.size() >= capacity_)
      Evict();
    int fd = connection->Descriptor();
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    Served& served = served_.emplace_back(std::move(connection), answerer_, limits_);
    served.self = std::prev(served_.end());
    served.timer = timers_.end();
    // Edge-triggered: every operation goes on until the socket would block, so one
    // registration serves the connection's whole life.
    epoll_event event{.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET,
                      .data = {.ptr = &served}};
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) != 0) {
      Bury(served);
      return;
    }
    // Its request may be there already.
    Drive(served, now);
  }

  // Closes the connection that others need the room of most: one lingering after its last
  // answer, else the one that has waited longest for the rest of a head it began, else the
  // one that has waited longest for a request, else the one whose answer goes out the
  // slowest. A begun head goes before a connection that has sent nothing yet: clients that
  // reconnect as fast as they are cut would otherwise make a new client's connection the
  // oldest within moments, before its request had come.
  void Evict() {
    Served* victim = nullptr;
    auto rank = [now = Clock::now()](const Served& served) {
      const double since = std::chrono::duration<double>(served.since.time_since_epoch()).count();
      switch (served.exchange.phase()) {
        case Exchange::Phase::Linger:
        case Exchange::Phase::Closed:
          return std::pair<int, double>(0, 0);
        case Exchange::Phase::Head:
          return std::pair<int, double>(1, since);
        case Exchange::Phase::Idle:
          return std::pair<int, double>(2, since);
        case Exchange::Phase::Sending:
          break;
      }
      double seconds = std::max(1.0, std::chrono::duration<double>(now - served.since).count());
      return std::pair<int, double>(3, static_cast<double>(served.sent) / seconds);
    };
    for (Served& served : served_) {
      if (!victim || rank(served) < rank(*victim))
        victim = &served;
    }
    if (victim)
      Bury(*victim);
  }

  // Moves the connection on as far as its socket lets it, within one turn's bytes.
  void Drive(Served& served, Clock::time_point now) {
    if (served.closed)
      return;
    Exchange& exchange = served.exchange;
    size_t budget = kTurnBytes;
    while (true) {
      if (exchange.turn() != served.turn)
        Turned(served, now);
      Exchange::Phase phase = exchange.phase();
      if (phase == Exchange::Phase::Closed) {
        Bury(served);
        return;
      }
      if (phase != Exchange::Phase::Sending) {
        size_t room = std::min(exchange.Room(), sizeof scratch_);
        if (room == 0) {
          exchange.Close();
          continue;
        }
        ssize_t count = ::recv(served.fd, scratch_, room, 0);
        if (count > 0)
          exchange.Received(std::string_view(scratch_, static_cast<size_t>(count)));
        else if (count == 0)
          exchange.ReceivedEnd();
        else if (errno == EAGAIN || errno == EWOULDBLOCK)
          return;  // until the socket has more
        else if (errno != EINTR)
          exchange.Close();
        continue;
      }
      if (budget == 0) {
        served.queued = true;
        queued_.push_back(&served);
        return;
      }
      Exchange::Output out = exchange.Next();
      ssize_t count = 0;
      if (out.fd < 0) {
        count = ::send(served.fd, out.text.data(), std::min(out.text.size(), budget),
                       MSG_NOSIGNAL | MSG_DONTWAIT);
      } else {
        // The kernel moves the file's bytes without copying them here.
        off_t at = static_cast<off_t>(out.offset);
        count = ::sendfile(served.fd, out.fd, &at,
                           static_cast<size_t>(std::min<int64_t>(out.length, budget)));
        if (count == 0) {
          exchange.Close();  // the file is shorter than when the answer was decided
          continue;
        }
      }
      if (count > 0) {
        exchange.Sent(static_cast<size_t>(count));
        budget -= static_cast<size_t>(count);
        served.sent += count;
        served.progress = now;
        continue;
      }
      if (errno == EAGAIN || errno == EWOULDBLOCK)
        return;  // until the socket takes more
      if (errno == EPIPE)
        TakePendingPipeSignal();
      if (errno != EINTR)
        exchange.Close();
    }
  }

  // The exchange entered a new phase: its deadline, and the end of its writes when it lingers.
  void Turned(Served& served, Clock::time_point now) {
    served.turn = served.exchange.turn();
    served.since = now;
    switch (served.exchange.phase()) {
      case Exchange::Phase::Idle:
        Arm(served, now + limits_.idle);
        break;
      case Exchange::Phase::Head:
        Arm(served, now + limits_.head);
        break;
      case Exchange::Phase::Sending:
        served.progress = now;
        served.sent = 0;
        Arm(served, now + limits_.stall);
        break;
      case Exchange::Phase::Linger:
        // Told that nothing more comes, a client closes its end, and the lingering ends.
        ::shutdown(served.fd, SHUT_WR);
        Arm(served, now + kLinger);
        break;
      case Exchange::Phase::Closed:
        break;
    }
  }

  void Arm(Served& served, Clock::time_point deadline) {
    served.deadline = deadline;
    if (served.timer != timers_.end())
      timers_.erase(served.timer);
    served.timer = timers_.emplace(deadline, &served);
  }

  // Ends the connections whose deadline has passed. A sending one is due only once its last
  // progress is older than the limit: its timer is not moved at every write.
  void Expire(Clock::time_point now) {
    while (!timers_.empty() && timers_.begin()->first <= now) {
      Served& served = *timers_.begin()->second;
      timers_.erase(timers_.begin());
      served.timer = timers_.end();
      auto due = served.exchange.phase() == Exchange::Phase::Sending
                     ? served.progress + limits_.stall
                     : served.deadline;
      if (due > now) {
        served.timer = timers_.emplace(due, &served);
        continue;
      }
      Bury(served);
    }
  }

  // Closes the connection; its record goes only after the events at hand, which may name it.
  void Bury(Served& served) {
    if (served.closed)
      return;
    served.closed = true;
    served.exchange.Close();
    if (served.queued) {
      served.queued = false;
      if (auto at = std::find(queued_.begin(), queued_.end(), &served); at != queued_.end())
        queued_.erase(at);
    }
    if (served.timer != timers_.end()) {
      timers_.erase(served.timer);
      served.timer = timers_.end();
    }
    buried_.splice(buried_.end(), served_, served.self);
    --load_;
  }

  const FileAnswerer& answerer_;
  const ServerLimits& limits_;
  size_t capacity_ = 1;
  int epoll_;
  int wake_;
  std::list<Served> served_;
  std::list<Served> buried_;
  std::multimap<Clock::time_point, Served*> timers_;
  std::deque<Served*> queued_;
  char scratch_[64 * 1024];

  std::atomic<size_t> load_{0};
  std::mutex mutex_;
  std::condition_variable room_;
  std::deque<std::unique_ptr<Connection>> handed_;
  bool stopping_ = false;
};

// The loops and their tasks, started with SIGPIPE blocked in them.
class Loops {
 public:
  Loops(const FileAnswerer& answerer, const ServerLimits& limits) {
    size_t capacity = ConnectionCapacity(limits.connections);
    size_t processors = std::max<size_t>(1, std::thread::hardware_concurrency());
    size_t wanted =
        std::clamp<size_t>(capacity / kConnectionsPerLoop, 1, std::min(kMostLoops, processors));
    sigset_t pipe;
    sigset_t before;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe, &before);
    while (loops_.empty()) {
      for (size_t i = 0; i < wanted; ++i) {
        auto loop = std::make_unique<Loop>(answerer, limits);
        if (!loop->usable())
          break;
        try {
          tasks_.emplace_back([loop = loop.get()] { loop->Run(); });
        } catch (const std::system_error&) {
          break;  // the tasks there are share the connections
        }
        loops_.push_back(std::move(loop));
      }
      if (loops_.empty())
        std::this_thread::sleep_for(kStartRetry);
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    // Set before any connection is handed over, which is what the loops read it after.
    for (auto& loop : loops_)
      loop->set_capacity(capacity / loops_.size());
  }
  ~Loops() { Stop(); }

  // Hands the connection to the loop with the fewest.
  void Hand(std::unique_ptr<Connection> connection) {
    Loop* least = loops_.front().get();
    for (auto& loop : loops_) {
      if (loop->load() < least->load())
        least = loop.get();
    }
    least->Hand(std::move(connection));
  }

  // Stops the loops, which close their connections, and waits for their tasks.
  void Stop() {
    for (auto& loop : loops_)
      loop->Stop();
    for (std::thread& task : tasks_) {
      if (task.joinable())
        task.join();
    }
  }

 private:
  std::vector<std::unique_ptr<Loop>> loops_;
  std::vector<std::thread> tasks_;
};

}  // namespace

FileServer::FileServer(std::string path, MimeTypes types, ServerLimits limits)
    : answerer_(std::move(path), std::move(types)), limits_(limits) {}

Status FileServer::Serve(Listener& listener) const {
  Loops loops(answerer_, limits_);
  while (true) {
    auto accepted = listener.Accept();
    if (!accepted)
      return Error{accepted.error()};
    loops.Hand(std::move(accepted).value());
  }
}

}  // namespace tavo
