// Running an external program in a process group of its own, led by a copy of this process.
#include "lib/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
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

std::string Mebibytes(size_t bytes) {
  return std::to_string(bytes >> 20) + " MiB";
}

std::string Duration(std::chrono::milliseconds time) {
  if (time.count() % 1000 == 0)
    return std::to_string(time.count() / 1000) + " s";
  return std::to_string(time.count()) + " ms";
}

// What the group leader and the program tell the caller through the report pipe.
struct Report {
  enum Kind : int { Ended, NotStarted } kind;
  int value;  // the wait status, or why the program could not be started
};

void SendReport(int fd, Report report) {
  while (::write(fd, &report, sizeof report) < 0 && errno == EINTR) {
  }
}

struct Received {
  std::optional<Report> report;  // how the program ended, or why it did not start
  bool late = false;
};

// Reads the reports on `fd` until the one that ends them (the program did not start, or
// ended) or the end of the pipe, waiting until `deadline` at most.
Received ReceiveReport(Fd& fd, Clock::time_point deadline) {
  Received received;
  Report report{};
  size_t got = 0;
  for (;;) {
    pollfd ready{fd.get(), POLLIN, 0};
    int n = ::poll(&ready, 1, MillisecondsLeft(deadline));
    if (n < 0 && errno == EINTR)
      continue;
    if (n == 0 && Clock::now() >= deadline) {
      received.late = true;
      return received;
    }
    if (n <= 0)
      continue;
    ssize_t r = ::read(fd.get(), reinterpret_cast<char*>(&report) + got, sizeof report - got);
    if (r < 0 && (errno == EINTR || errno == EAGAIN))
      continue;
    if (r <= 0)
      return received;  // the leader ended without a word: killed
    got += static_cast<size_t>(r);
    if (got < sizeof report)
      continue;
    got = 0;
    received.report = report;
    if (report.kind == Report::NotStarted || report.kind == Report::Ended)
      return received;
  }
}

// How the leader starts the program, all made before the fork: the leader calls nothing that
// allocates.
struct Start {
  const char* name;
  char* const* argv;
  const posix_spawn_file_actions_t* actions;  // the program's standard streams
  const posix_spawnattr_t* attributes;        // its signal mask and SIGPIPE
  int in;                                     // the pipe of its standard input, or -1
  int out;                                    // the pipe of its standard output
  int report;
  pid_t caller;
  std::array<int, 3> callers_ends;  // the caller's ends of the pipes: the leader closes them
};

// The leader of the program's process group: it starts the program in the group and
// reports how it ended. Should the caller die first (killed, say), the leader takes the
// whole group with it, so that no tool outlives the run that started it.
[[noreturn]] void LeadGroup(const Start& start) {
  ::setpgid(0, 0);
  for (int fd : start.callers_ends)
    ::close(fd);  // else the program's input would never end
  sigset_t wanted;
  sigemptyset(&wanted);
  sigaddset(&wanted, SIGCHLD);
  sigaddset(&wanted, SIGHUP);
  ::sigprocmask(SIG_SETMASK, &wanted, nullptr);
  ::prctl(PR_SET_PDEATHSIG, SIGHUP);
  if (::getppid() != start.caller)
    ::_exit(1);  // the caller died before it could be told; nothing was started
  pid_t program = -1;
  if (int error = ::posix_spawnp(&program, start.name, start.actions, start.attributes, start.argv,
                                 environ);
      error != 0) {
    SendReport(start.report, {Report::NotStarted, error});
    ::_exit(1);
  }
  // Only the program holds its streams, so that its output ends when it (and what it
  // started) closes them.
  ::close(start.out);
  if (start.in >= 0)
    ::close(start.in);
  for (;;) {
    siginfo_t info;
    int signal = ::sigwaitinfo(&wanted, &info);
    if (signal == SIGHUP) {
      ::kill(0, SIGKILL);
      ::_exit(1);
    }
    int status = 0;
    if (signal == SIGCHLD && ::waitpid(program, &status, WNOHANG) == program) {
      SendReport(start.report, {Report::Ended, status});
      ::_exit(0);
    }
  }
}

}  // namespace

ProgramOutput RunProgram(const ProgramCall& call) {
  ProgramOutput result;
  const std::string& name = call.argv.at(0);
  Fd out_read, out_write, in_read, in_write, report_read, report_write;
  if (!MakePipe(out_read, out_write) || (call.input && !MakePipe(in_read, in_write)) ||
      !MakePipe(report_read, report_write)) {
    result.failure = SystemError("cannot run " + name, errno);
    return result;
  }

  std::vector<char*> argv;
  for (const std::string& arg : call.argv)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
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
  // this process (and the leader) had.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, pipe;
  sigemptyset(&none);
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &pipe);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  struct Destroy {
    posix_spawn_file_actions_t* actions;
    posix_spawnattr_t* attributes;
    ~Destroy() {
      posix_spawn_file_actions_destroy(actions);
      posix_spawnattr_destroy(attributes);
    }
  } destroy{&actions, &attributes};

  const Start start{.name = name.c_str(),
                    .argv = argv.data(),
                    .actions = &actions,
                    .attributes = &attributes,
                    .in = call.input ? in_read.get() : -1,
                    .out = out_write.get(),
                    .report = report_write.get(),
                    .caller = ::getpid(),
                    .callers_ends = {in_write.get(), out_read.get(), report_read.get()}};

  BlockedSigpipe blocked;
  pid_t pid = ::fork();
  if (pid < 0) {
    result.failure = SystemError("cannot run " + name, errno);
    return result;
  }
  if (pid == 0)
    LeadGroup(start);
  // Set here too, so that a kill of the group cannot come before the leader made it.
  ::setpgid(pid, pid);
  out_write.reset();
  in_read.reset();
  report_write.reset();

  const Clock::time_point deadline = Clock::now() + call.time_limit;
  Stopped stopped = Exchange(in_write, out_read, call.input.value_or(""), result.output,
                             call.output_limit, deadline);
  // The leader reports how the program ended as it ends itself: waited for on its pipe, so
  // that the answer comes the moment it is there.
  std::optional<Report> report;
  if (stopped == Stopped::No) {
    Received received = ReceiveReport(report_read, deadline);
    if (received.late)
      stopped = Stopped::Time;
    report = received.report;
  }
  int status = 0;
  if (stopped != Stopped::No)
    ::kill(-pid, SIGKILL);
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (stopped != Stopped::No) {
    result.failure = stopped == Stopped::Time
                         ? "killed: still running after " + Duration(call.time_limit)
                         : "killed: more than " + Mebibytes(call.output_limit) + " of output";
    return result;
  }
  if (!report || report->kind == Report::NotStarted) {
    result.failure = report ? SystemError("cannot run " + name, report->value)
                            : "cannot run " + name + ": its process group ended first";
    return result;
  }
  status = report->value;
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
    result.failure = "exit status " + std::to_string(WEXITSTATUS(status));
  else if (WIFSIGNALED(status))
    result.failure = "signal: " + std::string(::strsignal(WTERMSIG(status)));
  return result;
}

}  // namespace pelto
