// Running an external program in a process group of its own, led by a copy of this process.
#include "lib/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>
#include <thread>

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

// What the group leader and the program tell the caller through the report pipe.
struct Report {
  enum Kind : int { Ended, NotStarted } kind;
  int value;  // the wait status, or why the program could not be started
};

void SendReport(int fd, Report report) {
  while (::write(fd, &report, sizeof report) < 0 && errno == EINTR) {
  }
}

// The standard streams of the program and its argument list, made before the fork: the
// children call nothing that allocates.
struct Start {
  const char* name;
  char* const* argv;
  int in;     // standard input, or -1 for /dev/null
  int out;    // standard output's pipe
  bool both;  // standard error to the same pipe
  int report;
  pid_t caller;
  std::array<int, 3> callers_ends;  // the caller's ends of the pipes: the leader closes them
};

// Makes `fd` the standard stream `target`, open in the program.
bool Becomes(int fd, int target) {
  if (fd == target)
    return ::fcntl(fd, F_SETFD, 0) == 0;
  return ::dup2(fd, target) == target;
}

[[noreturn]] void ExecProgram(const Start& start) {
  sigset_t none;
  sigemptyset(&none);
  ::signal(SIGPIPE, SIG_DFL);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  int in = start.in >= 0 ? start.in : ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  int err = start.both ? start.out : ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (in < 0 || err < 0 || !Becomes(in, STDIN_FILENO) || !Becomes(start.out, STDOUT_FILENO) ||
      !Becomes(err, STDERR_FILENO)) {
    SendReport(start.report, {Report::NotStarted, errno});
    ::_exit(127);
  }
  ::execvp(start.name, start.argv);
  SendReport(start.report, {Report::NotStarted, errno});
  ::_exit(127);
}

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
  pid_t program = ::fork();
  if (program < 0) {
    SendReport(start.report, {Report::NotStarted, errno});
    ::_exit(1);
  }
  if (program == 0)
    ExecProgram(start);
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
  const Start start{.name = name.c_str(),
                    .argv = argv.data(),
                    .in = call.input ? in_read.get() : -1,
                    .out = out_write.get(),
                    .both = call.capture == Capture::StdoutAndStderr,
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
  // The leader has ended, so its report is whole.
  Report report{Report::NotStarted, 0};
  bool reported = false;
  for (Report r; ::read(report_read.get(), &r, sizeof r) == sizeof r;) {
    report = r;
    reported = true;
    if (r.kind == Report::NotStarted)
      break;
  }
  if (!reported || report.kind == Report::NotStarted) {
    result.failure = reported ? SystemError("cannot run " + name, report.value)
                              : "cannot run " + name + ": its process group ended first";
    return result;
  }
  status = report.value;
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
    result.failure = "exit status " + std::to_string(WEXITSTATUS(status));
  else if (WIFSIGNALED(status))
    result.failure = "signal: " + std::string(::strsignal(WTERMSIG(status)));
  return result;
}

}  // namespace pelto
