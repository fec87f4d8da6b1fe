// Running an external program with posix_spawnp.
#include "lib/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>
#include <thread>

extern char** environ;

namespace pelto {
namespace {

// Closes on scope exit.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    reset(other.release());
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) {
    if (fd_ >= 0)
      ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

bool MakePipe(Fd& read_end, Fd& write_end) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0)
    return false;
  read_end.reset(fds[0]);
  write_end.reset(fds[1]);
  return true;
}

std::string SystemError(std::string_view what, int error) {
  return std::string(what) + ": " + std::strerror(error);
}

// Keeps SIGPIPE blocked in this thread while the input is written, so that a program that
// exits without reading all of it makes the write fail instead of ending this process.
class BlockedSigpipe {
 public:
  BlockedSigpipe() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe, &old_);
  }
  ~BlockedSigpipe() {
    // A SIGPIPE raised by our own write is still pending: take it before unblocking.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    timespec zero{};
    while (::sigtimedwait(&pipe, nullptr, &zero) > 0) {
    }
    ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }

 private:
  sigset_t old_;
};

using Clock = std::chrono::steady_clock;

// Milliseconds left until `deadline`, for poll: at least 0, rounded up.
int MillisecondsLeft(Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<decltype(left)>(left, 0, 60000));
}

// Why an exchange stopped before its end.
enum class Stopped { No, Time, Output };

// Writes `input` to `in` and reads `out` until both are done, the deadline passes or the
// output grows past `limit`.
Stopped Exchange(Fd& in, Fd& out, std::string_view input, std::string& output, size_t limit,
                 Clock::time_point deadline) {
  if (in.get() >= 0)
    ::fcntl(in.get(), F_SETFL, ::fcntl(in.get(), F_GETFL) | O_NONBLOCK);
  if (in.get() >= 0 && input.empty())
    in.reset();
  while (out.get() >= 0 || in.get() >= 0) {
    pollfd fds[2];
    nfds_t n = 0;
    if (out.get() >= 0)
      fds[n++] = {out.get(), POLLIN, 0};
    if (in.get() >= 0)
      fds[n++] = {in.get(), POLLOUT, 0};
    int ready = ::poll(fds, n, MillisecondsLeft(deadline));
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready < 0)
      return Stopped::No;
    if (ready == 0 && Clock::now() >= deadline)
      return Stopped::Time;
    for (nfds_t i = 0; i < n; ++i) {
      if (fds[i].revents == 0)
        continue;
      if (fds[i].fd == in.get()) {
        ssize_t w = ::write(in.get(), input.data(), input.size());
        if (w > 0)
          input.remove_prefix(static_cast<size_t>(w));
        if ((w < 0 && errno != EAGAIN && errno != EINTR) || input.empty())
          in.reset();  // done, or the program stopped reading
      } else {
        char buffer[65536];
        ssize_t r = ::read(out.get(), buffer, sizeof buffer);
        if (r > 0 && static_cast<size_t>(r) > limit - output.size())
          return Stopped::Output;
        if (r > 0)
          output.append(buffer, static_cast<size_t>(r));
        else if (r == 0 || (errno != EAGAIN && errno != EINTR))
          out.reset();
      }
    }
  }
  return Stopped::No;
}

enum class Waited { Ended, Late, Failed };

// Waits for `pid` to end until `deadline`.
Waited WaitUntil(pid_t pid, int& status, Clock::time_point deadline) {
  // Most programs end as they close their output; a short pause now and then finds the rest.
  auto pause = std::chrono::microseconds(100);
  for (;;) {
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid)
      return Waited::Ended;
    if (done < 0 && errno != EINTR)
      return Waited::Failed;
    if (Clock::now() >= deadline)
      return Waited::Late;
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - Clock::now()));
    pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(20));
  }
}

std::string Mebibytes(size_t bytes) {
  return std::to_string(bytes >> 20) + " MiB";
}

std::string Duration(std::chrono::milliseconds time) {
  if (time.count() % 1000 == 0)
    return std::to_string(time.count() / 1000) + " s";
  return std::to_string(time.count()) + " ms";
}

}  // namespace

ProgramOutput RunProgram(const ProgramCall& call) {
  ProgramOutput result;
  const std::string& name = call.argv.at(0);
  Fd out_read, out_write, in_read, in_write;
  if (!MakePipe(out_read, out_write) || (call.input && !MakePipe(in_read, in_write))) {
    result.failure = SystemError("cannot run " + name, errno);
    return result;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (call.input)
    posix_spawn_file_actions_adddup2(&actions, in_read.get(), STDIN_FILENO);
  else
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_write.get(), STDOUT_FILENO);
  if (call.capture == Capture::StdoutAndStderr)
    posix_spawn_file_actions_adddup2(&actions, out_write.get(), STDERR_FILENO);
  else
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

  // The program starts with no signal blocked and SIGPIPE at its default action, whatever
  // this process had.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, pipe;
  sigemptyset(&none);
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &pipe);
  // A group of its own, so that whatever it starts can be killed with it.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  std::vector<char*> argv;
  for (const std::string& arg : call.argv)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  BlockedSigpipe blocked;
  pid_t pid = -1;
  int spawn_error = ::posix_spawnp(&pid, name.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawn_error != 0) {
    result.failure = SystemError("cannot run " + name, spawn_error);
    return result;
  }
  out_write.reset();
  in_read.reset();

  const Clock::time_point deadline = Clock::now() + call.time_limit;
  Stopped stopped = Exchange(in_write, out_read, call.input.value_or(""), result.output,
                             call.output_limit, deadline);
  int status = 0;
  if (stopped == Stopped::No) {
    Waited waited = WaitUntil(pid, status, deadline);
    if (waited == Waited::Failed) {
      result.failure = SystemError("cannot wait for " + name, errno);
      return result;
    }
    if (waited == Waited::Late)
      stopped = Stopped::Time;
  }
  if (stopped != Stopped::No) {
    ::kill(-pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.failure = stopped == Stopped::Time
                         ? "killed: still running after " + Duration(call.time_limit)
                         : "killed: more than " + Mebibytes(call.output_limit) + " of output";
    return result;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
    result.failure = "exit status " + std::to_string(WEXITSTATUS(status));
  else if (WIFSIGNALED(status))
    result.failure = "signal: " + std::string(::strsignal(WTERMSIG(status)));
  return result;
}

}  // namespace pelto
