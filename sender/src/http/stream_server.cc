// One task accepts connections; the calling one reads the input and writes it out.
#include "http/stream_server.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace tavo {
namespace {

constexpr size_t kChunk = 64 * 1024;

std::string InputError(int error) {
  return std::string("cannot read standard input: ") + std::strerror(error);
}

// The connections as the accepting task hands them over.
class Arrivals {
 public:
  explicit Arrivals(Listener& listener)
      : listener_(listener),
        wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
        task_([this] { Accept(); }) {}
  ~Arrivals() {
    listener_.Stop();
    task_.join();
    ::close(wake_);
  }
  Arrivals(const Arrivals&) = delete;
  Arrivals& operator=(const Arrivals&) = delete;

  // Readable whenever a connection came: for waiting on it and on the input at once.
  int wake_fd() const { return wake_; }

  // The newest connection when it is newer than the one numbered `seen`.
  std::shared_ptr<Connection> Newer(uint64_t& seen) {
    std::lock_guard lock(mutex_);
    if (count_ == seen)
      return nullptr;
    seen = count_;
    return newest_;
  }

  // Waits until a connection newer than `seen` comes or accepting has ended; `until` bounds
  // the wait when given. True when a newer one is there.
  bool Wait(uint64_t seen, std::optional<std::chrono::steady_clock::time_point> until) {
    std::unique_lock lock(mutex_);
    auto ready = [&] { return count_ != seen || ended_; };
    if (until)
      changed_.wait_until(lock, *until, ready);
    else
      changed_.wait(lock, ready);
    return count_ != seen;
  }

  // Why accepting ended; empty while it goes on.
  std::string failure() {
    std::lock_guard lock(mutex_);
    return ended_ ? failure_ : std::string();
  }

 private:
  void Accept() {
    while (true) {
      auto accepted = listener_.Accept();
      std::shared_ptr<Connection> older;
      {
        std::lock_guard lock(mutex_);
        if (!accepted) {
          ended_ = true;
          failure_ = accepted.error();
        } else {
          older = std::move(newest_);
          newest_ = std::move(accepted).value();
          ++count_;
        }
      }
      changed_.notify_all();
      uint64_t one = 1;
      [[maybe_unused]] ssize_t written = ::write(wake_, &one, sizeof one);
      if (!accepted)
        return;
      // A newer connection ends the older one, also in the middle of a write to it.
      if (older)
        older->Shutdown();
    }
  }

  Listener& listener_;
  int wake_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::shared_ptr<Connection> newest_;
  uint64_t count_ = 0;
  bool ended_ = false;
  std::string failure_;
  std::thread task_;
};

// The input as far as it has been read: its start while it is kept, and the last piece.
class Input {
 public:
  Input(int fd, size_t kept) : fd_(fd), kept_(kept) {}

  bool ended() const { return ended_; }
  int64_t read() const { return read_; }
  // Whether everything read so far is still kept, from the first byte on.
  bool whole() const { return !dropped_; }

  // What lies from `position` to what has been read, when it is still there.
  std::string_view From(int64_t position) const {
    if (!dropped_)
      return std::string_view(start_).substr(static_cast<size_t>(position));
    int64_t piece_start = read_ - static_cast<int64_t>(piece_.size());
    if (position < piece_start)
      return {};
    return std::string_view(piece_).substr(static_cast<size_t>(position - piece_start));
  }

  // Reads the next piece, or waits for it until `wake` becomes readable. Fails with the text
  // to log when the input cannot be read.
  Status ReadMore(int wake) {
    pollfd watched[2] = {{fd_, POLLIN, 0}, {wake, POLLIN, 0}};
    if (::poll(watched, 2, -1) < 0 && errno != EINTR)
      return Error{InputError(errno)};
    if (watched[1].revents != 0) {
      uint64_t count = 0;
      [[maybe_unused]] ssize_t got = ::read(wake, &count, sizeof count);
    }
    if (watched[0].revents == 0)
      return Ok();  // woken by a connection
    char buffer[kChunk];
    ssize_t count = ::read(fd_, buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
        return Ok();
      return Error{InputError(errno)};
    }
    if (count == 0) {
      ended_ = true;
      return Ok();
    }
    read_ += count;
    if (!dropped_ && start_.size() + static_cast<size_t>(count) <= kept_) {
      start_.append(buffer, static_cast<size_t>(count));
      return Ok();
    }
    // Past the kept start: from now on only the live piece is there.
    dropped_ = true;
    std::string().swap(start_);
    piece_.assign(buffer, static_cast<size_t>(count));
    return Ok();
  }

 private:
  int fd_;
  size_t kept_;
  std::string start_;
  std::string piece_;
  int64_t read_ = 0;
  bool dropped_ = false;
  bool ended_ = false;
};

}  // namespace

Status CheckReadableInput(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0)
    return Error{InputError(errno)};
  if (S_ISDIR(status.st_mode))
    return Error{InputError(EISDIR)};
  return Ok();
}

Status StreamToNewest(int fd, Listener& listener, StreamLimits limits) {
  Input input(fd, limits.kept_start);
  Arrivals arrivals(listener);
  std::shared_ptr<Connection> current;
  uint64_t seen = 0;
  int64_t position = 0;  // of the stream, in the current connection
  // Since when the current connection has had all there is, or broke.
  bool done = false;
  auto done_at = std::chrono::steady_clock::now();
  auto finish = [&] {
    done = true;
    done_at = std::chrono::steady_clock::now();
  };
  while (true) {
    if (auto newer = arrivals.Newer(seen)) {
      current = std::move(newer);
      position = input.whole() ? 0 : input.read();
      done = false;
    }
    if (!current) {
      if (!arrivals.Wait(seen, std::nullopt))
        return Error{arrivals.failure()};
      continue;
    }
    if (done) {
      if (arrivals.Wait(seen, done_at + limits.late_connection))
        continue;
      return Ok();
    }
    std::string_view available = input.From(position);
    if (available.empty() && position < input.read())
      position = input.read();  // the bytes it missed are gone
    if (!available.empty()) {
      if (current->Write(available))
        position += static_cast<int64_t>(available.size());
      else
        finish();  // it broke, or a newer one closed it
      continue;
    }
    if (!input.ended()) {
      if (Status read = input.ReadMore(arrivals.wake_fd()); !read)
        return read;
      continue;
    }
    // All of it went out: the end of the stream tells the media center so.
    current->Shutdown();
    finish();
  }
}

}  // namespace tavo
