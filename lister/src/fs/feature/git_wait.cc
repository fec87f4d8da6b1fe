// The watch over git questions: a thread that looks at what each asking thread is doing.
#include "fs/feature/git_wait.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kiv::fs::feature {

// One asking thread, shared by it and the watch.
struct GitQuestion::Watched {
  pthread_t thread;
  pid_t tid;
  std::chrono::milliseconds bound{1};
  std::atomic<bool> given_up{false};
  // Under the watch's lock: what the thread was last seen doing, and since when.
  std::string seen;
  std::chrono::steady_clock::time_point since;
};

namespace {

// Interrupts a blocking open without doing anything else; its handler is installed without
// SA_RESTART, so the open fails with EINTR and libgit2 reports it as any failed open.
constexpr int kInterrupt = SIGURG;

struct Watch {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::shared_ptr<GitQuestion::Watched>> questions;
  bool running = false;
};

Watch& watch() {
  // Never destroyed: the watch thread may still look at it while the process exits.
  static Watch* made = new Watch;
  return *made;
}

void ignore_interrupt(int) {}

void install_interrupt() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_handler = ignore_interrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    (void)::sigaction(kInterrupt, &action, nullptr);
  });
}

// The system call a thread of this process is in ("257 0xff ..." for openat), or what it
// is doing otherwise ("running"); empty when that cannot be read.
std::string current_call(pid_t tid) {
  const std::string path = "/proc/self/task/" + std::to_string(tid) + "/syscall";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return {};
  char buffer[256];
  const ssize_t got = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
}

bool is_open_call(const std::string& call) {
  const std::size_t blank = call.find(' ');
  const std::string number = call.substr(0, blank);
  return number == std::to_string(SYS_open) || number == std::to_string(SYS_openat) ||
         number == std::to_string(SYS_openat2);
}

void watch_questions() {
  Watch& w = watch();
  std::unique_lock<std::mutex> hold(w.lock);
  for (;;) {
    w.changed.wait(hold, [&] { return !w.questions.empty(); });
    // Often enough for the shortest bound being waited out.
    std::chrono::milliseconds tick = w.questions.front()->bound;
    for (const auto& question : w.questions)
      tick = std::min(tick, question->bound);
    tick = std::max(std::chrono::milliseconds(1), tick / 4);
    w.changed.wait_for(hold, tick);
    const auto now = std::chrono::steady_clock::now();
    for (const auto& question : w.questions) {
      std::string call = current_call(question->tid);
      if (!is_open_call(call)) {
        question->seen.clear();
        continue;
      }
      if (call != question->seen) {
        question->seen = std::move(call);
        question->since = now;
        if (!question->given_up.load(std::memory_order_relaxed))
          continue;
      } else if (now - question->since < question->bound &&
                 !question->given_up.load(std::memory_order_relaxed)) {
        continue;
      }
      // Once given up, every further open that waits is cut short at once.
      question->given_up.store(true, std::memory_order_relaxed);
      (void)::pthread_kill(question->thread, kInterrupt);
    }
  }
}

}  // namespace

GitQuestion::GitQuestion(std::chrono::milliseconds bound) : watched_(std::make_shared<Watched>()) {
  install_interrupt();
  watched_->bound = std::max(std::chrono::milliseconds(1), bound);
  watched_->thread = ::pthread_self();
  watched_->tid = static_cast<pid_t>(::syscall(SYS_gettid));
  Watch& w = watch();
  const std::lock_guard<std::mutex> hold(w.lock);
  if (!w.running) {
    // A watch that cannot be started watches nothing: questions then wait as libgit2 does.
    try {
      std::thread(watch_questions).detach();
      w.running = true;
    } catch (const std::system_error&) {
    }
  }
  w.questions.push_back(watched_);
  w.changed.notify_all();
}

GitQuestion::~GitQuestion() {
  Watch& w = watch();
  const std::lock_guard<std::mutex> hold(w.lock);
  std::erase(w.questions, watched_);
}

bool GitQuestion::given_up() const {
  return watched_->given_up.load(std::memory_order_relaxed);
}

bool only_regular_files(std::initializer_list<const char*> paths) {
  for (const char* path : paths) {
    struct stat status {};
    if (::stat(path, &status) == 0 && !S_ISREG(status.st_mode))
      return false;
  }
  return true;
}

}  // namespace kiv::fs::feature
