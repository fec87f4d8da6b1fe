// Watching for SIGINT and SIGTERM.
#include "base/signals.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdint>

namespace tavo {

InterruptWatcher::InterruptWatcher(std::function<void()> on_signal)
    : on_signal_(std::move(on_signal)) {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  ::pthread_sigmask(SIG_BLOCK, &signals, &earlier_mask_);
  // A signalfd delivers only signals that are blocked, so the mask is set first. The thread starts
  // last: it inherits that mask, and Run reads both descriptors.
  signal_fd_ = ::signalfd(-1, &signals, SFD_CLOEXEC);
  stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
  thread_ = std::thread([this] { Run(); });
}

InterruptWatcher::~InterruptWatcher() {
  uint64_t one = 1;
  ssize_t written = ::write(stop_fd_, &one, sizeof one);  // an eventfd write does not fail
  (void)written;
  // Joined before the descriptors close, so that Run cannot poll a closed one; this also waits for
  // a running on_signal_ to return.
  thread_.join();
  ::pthread_sigmask(SIG_SETMASK, &earlier_mask_, nullptr);
  ::close(signal_fd_);
  ::close(stop_fd_);
}

void InterruptWatcher::Run() {
  if (signal_fd_ < 0 || stop_fd_ < 0)
    return;
  pollfd fds[2] = {{signal_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
  while (::poll(fds, 2, -1) < 0) {
  }
  // The stop is looked at first: if a signal is pending too, on_signal_ is not called.
  if (fds[1].revents != 0)
    return;
  signalfd_siginfo info{};
  if (::read(signal_fd_, &info, sizeof info) == sizeof info)
    on_signal_();
}

}  // namespace tavo
