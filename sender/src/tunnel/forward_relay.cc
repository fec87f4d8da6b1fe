// The I/O thread between the forwarded SSH channels and their local socket pairs.
#include "tunnel/forward_relay.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <libssh/callbacks.h>
#include <libssh/libssh.h>

namespace tavo {
namespace {

constexpr size_t kChunk = 64 * 1024;
// Channel data waiting for the local side, at most; beyond it the library keeps the rest and
// stops opening the channel's window, so a slow reader slows the sender down.
constexpr size_t kHeld = 256 * 1024;
// A guard against a wake-up that never comes; every event of its own also wakes the thread.
constexpr int kPollLimitMs = 1000;

// Bytes on their way from one side to the other.
class Bytes {
 public:
  bool empty() const { return start_ == data_.size(); }
  size_t size() const { return data_.size() - start_; }
  const char* data() const { return data_.data() + start_; }
  void append(const char* bytes, size_t count) {
    // Moves the remaining bytes to the front only when at least half of the buffer has been
    // consumed, so the copying stays in proportion to the bytes already sent. With 100 bytes
    // stored and 50 consumed, the other 50 move before the new ones are added.
    if (start_ > 0 && start_ >= data_.size() / 2) {
      data_.erase(0, start_);
      start_ = 0;
    }
    data_.append(bytes, count);
  }
  // `count` must not exceed size(). A pointer from data() is stale after this or after append.
  void consume(size_t count) {
    start_ += count;
    if (start_ == data_.size())
      clear();
  }
  void clear() {
    data_.clear();
    start_ = 0;
  }

 private:
  std::string data_;
  size_t start_ = 0;
};

}  // namespace

// Shared by two sides. The I/O thread in Run owns the session and the links, while Accept, Stop
// and Drain come from other threads and meet it through the state under mutex_, the atomics and
// the eventfd. A channel enters in AcceptChannels, is served by Pump round after round, and is
// released by Close once Finished says so.
class ForwardRelay::Loop {
 public:
  explicit Loop(ssh_session session);
  ~Loop();
  Result<std::unique_ptr<Connection>> Accept();
  void Stop();
  void Drain();

 private:
  // One forwarded channel and the relay's end of its socket pair.
  struct Link {
    ssh_channel channel = nullptr;
    int fd = -1;  // non-blocking
    // Points at the loop's activity_, through which the static callbacks report that something
    // happened.
    bool* activity = nullptr;
    ssh_channel_callbacks_struct callbacks{};
    Bytes to_local;
    Bytes to_remote;
    bool held = true;  // the library may hold channel data not yet taken
    bool remote_eof = false;
    bool remote_closed = false;
    bool local_eof = false;
    bool local_shut = false;
    bool eof_sent = false;
    // One of the two ends failed; the link is dropped with whatever it still holds.
    bool broken = false;
    std::shared_ptr<std::atomic<bool>> taken;  // handed out by Accept
    // What the local side wrote has all gone into the channel, or cannot any more.
    bool Sent() const { return eof_sent || remote_closed || broken; }
  };

  // A connection waiting for Accept.
  struct Offered {
    std::unique_ptr<Connection> connection;
    std::shared_ptr<std::atomic<bool>> taken;
  };

  static int OnData(ssh_session, ssh_channel, void* data, uint32_t length, int is_stderr,
                    void* user);
  static void OnEof(ssh_session, ssh_channel, void* user);
  static void OnClose(ssh_session, ssh_channel, void* user);
  static int OnWindow(ssh_session, ssh_channel, uint32_t, void* user);

  void Run();
  bool AcceptChannels();
  bool Pump(Link& link);
  static bool Finished(const Link& link);
  static void Close(Link& link);
  bool Alive() const;
  void Publish();
  void Wait();
  void Wake();

  ssh_session session_;
  int wake_ = -1;
  // Owned by the I/O thread; the callbacks run on it too.
  std::list<std::unique_ptr<Link>> links_;
  // Makes Run go round again instead of sleeping. It needs no lock, as it is used on the I/O
  // thread alone.
  bool activity_ = false;

  std::atomic<bool> stopping_{false};
  // Guards ready_, ended_, draining_ and settled_.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Offered> ready_;
  bool ended_ = false;
  bool draining_ = false;
  // The latest verdict of Publish: no output is pending and no connection handed out is still
  // open.
  bool settled_ = false;
  std::thread thread_;
};

ForwardRelay::Loop::Loop(ssh_session session)
    : session_(session), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  // Started in the body, when the members that Run uses are all initialised.
  thread_ = std::thread([this] { Run(); });
}

ForwardRelay::Loop::~Loop() {
  // Set before the wake-up, so that the woken thread sees it. The eventfd is closed only after the
  // join, because Wait uses it until then.
  stopping_ = true;
  Wake();
  thread_.join();
  if (wake_ >= 0)
    ::close(wake_);
}

Result<std::unique_ptr<Connection>> ForwardRelay::Loop::Accept() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return ended_ || draining_ || !ready_.empty(); });
  // After the wait an empty queue means that the relay is draining or has ended, so Stop and Drain
  // also lead to this error.
  if (ready_.empty())
    return Error{"ssh: the SSH connection ended before a forwarded connection came"};
  Offered offered = std::move(ready_.front());
  ready_.pop_front();
  *offered.taken = true;
  return std::move(offered.connection);
}

void ForwardRelay::Loop::Stop() {
  {
    std::lock_guard lock(mutex_);
    draining_ = true;
    // Drops the connections that nobody has accepted. Their links stay with the I/O thread, which
    // alone may touch the channels.
    ready_.clear();
  }
  changed_.notify_all();
}

void ForwardRelay::Loop::Drain() {
  std::unique_lock lock(mutex_);
  draining_ = true;
  // Forgets an earlier verdict, which may date from before the last connection was handed out.
  settled_ = false;
  ready_.clear();
  // The thread may be asleep in poll; once woken, it goes round again and publishes a new verdict.
  // It needs the mutex for that, which the wait below releases.
  Wake();
  changed_.wait(lock, [this] { return ended_ || settled_; });
}

void ForwardRelay::Loop::Wake() {
  // The counter stays readable until Wait reads it, so a wake-up sent while the thread is busy
  // ends its next poll. If the counter is full the write fails, but then a wake-up is pending
  // anyway.
  uint64_t one = 1;
  [[maybe_unused]] ssize_t written = ::write(wake_, &one, sizeof one);
}

int ForwardRelay::Loop::OnData(ssh_session, ssh_channel, void* data, uint32_t length, int is_stderr,
                               void* user) {
  Link& link = *static_cast<Link*>(user);
  *link.activity = true;
  if (is_stderr || link.broken)
    return static_cast<int>(length);  // nowhere to go
  // With 250 KiB waiting and 10 KiB arriving, 6 KiB are taken. The return value tells the library
  // so; it keeps the other 4 KiB, and `held` makes Pump fetch them when there is room.
  size_t room = kHeld > link.to_local.size() ? kHeld - link.to_local.size() : 0;
  size_t taken = std::min<size_t>(room, length);
  link.to_local.append(static_cast<const char*>(data), taken);
  if (taken < length)
    link.held = true;
  return static_cast<int>(taken);
}

void ForwardRelay::Loop::OnEof(ssh_session, ssh_channel, void* user) {
  Link& link = *static_cast<Link*>(user);
  *link.activity = true;
  link.remote_eof = true;
}

void ForwardRelay::Loop::OnClose(ssh_session, ssh_channel, void* user) {
  Link& link = *static_cast<Link*>(user);
  *link.activity = true;
  // After a close no more data can come, even if no end of file was announced before it.
  link.remote_eof = true;
  link.remote_closed = true;
}

// A window that has opened lets Pump continue a write it had to leave.
int ForwardRelay::Loop::OnWindow(ssh_session, ssh_channel, uint32_t, void* user) {
  *static_cast<Link*>(user)->activity = true;
  return 0;
}

void ForwardRelay::Loop::Run() {
  // One thread serves all the channels, so no library call may wait for a single one of them.
  ssh_set_blocking(session_, 0);
  ssh_event event = ssh_event_new();
  ssh_event_add_session(event, session_);
  while (!stopping_) {
    // With a timeout of 0 this takes in what has arrived and runs the callbacks without sleeping.
    // Sleeping is left to Wait, which watches the local sockets as well.
    ssh_event_dopoll(event, 0);
    bool busy = false;
    for (auto it = links_.begin(); it != links_.end();) {
      busy |= Pump(**it);
      if (Finished(**it)) {
        Close(**it);
        it = links_.erase(it);
        busy = true;
      } else {
        ++it;
      }
    }
    // Last before waiting: whatever arrives while it reads the socket is seen by the flags.
    busy |= AcceptChannels();
    if (!Alive())
      break;
    // A callback may have run after its link was pumped in this round; another round then serves
    // it before the thread sleeps.
    busy |= std::exchange(activity_, false);
    Publish();
    if (!busy)
      Wait();
  }
  // The links go before the session leaves the event, and ended_ is set after both, so a Drain
  // that returns because of it finds the channels closed.
  for (auto& link : links_)
    Close(*link);
  links_.clear();
  ssh_event_remove_session(event, session_);
  ssh_event_free(event);
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
    ready_.clear();
  }
  changed_.notify_all();
}

bool ForwardRelay::Loop::AcceptChannels() {
  bool accepted = false;
  while (true) {
    int port = 0;
    int origin_port = 0;
    char* origin = nullptr;
    // The timeout of 0 makes this a poll: null means that no further channel is waiting.
    ssh_channel channel = ssh_channel_open_forward_port(session_, 0, &port, &origin, &origin_port);
    ssh_string_free_char(origin);
    if (!channel)
      return accepted;
    accepted = true;
    // pair[0] is the relay's end, pair[1] the one handed out. Only the relay's end becomes
    // non-blocking; the flag does not carry over to the other.
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
      // Without a socket pair only this connection is refused; the loop goes on with the next.
      ssh_channel_close(channel);
      ssh_channel_free(channel);
      continue;
    }
    ::fcntl(pair[0], F_SETFL, ::fcntl(pair[0], F_GETFL) | O_NONBLOCK);
    auto link = std::make_unique<Link>();
    link->channel = channel;
    link->fd = pair[0];
    link->activity = &activity_;
    link->taken = std::make_shared<std::atomic<bool>>(false);
    ssh_callbacks_init(&link->callbacks);
    // The library keeps this address. The list holds links by unique_ptr, so moving the pointer
    // into it leaves the Link where it is.
    link->callbacks.userdata = link.get();
    link->callbacks.channel_data_function = OnData;
    link->callbacks.channel_eof_function = OnEof;
    link->callbacks.channel_close_function = OnClose;
    link->callbacks.channel_write_wontblock_function = OnWindow;
    // Data that came before this point did not pass through OnData, which is why `held` starts as
    // true and Pump reads once by itself.
    ssh_set_channel_callbacks(channel, &link->callbacks);
    {
      std::lock_guard lock(mutex_);
      // While draining, closing the other end at once lets Pump read an end of file and wind the
      // channel down in the usual way.
      if (draining_)
        ::close(pair[1]);
      else
        ready_.push_back({std::make_unique<SocketConnection>(pair[1]), link->taken});
    }
    links_.push_back(std::move(link));
    changed_.notify_all();
  }
}

// Moves what it can in both directions without blocking and returns whether anything moved, which
// makes Run try again before it sleeps. Once `broken` is set both directions stop, and Finished
// has the link removed.
bool ForwardRelay::Loop::Pump(Link& link) {
  bool moved = false;
  char buffer[kChunk];

  // Channel to local side.
  while (link.held && !link.broken && link.to_local.size() < kHeld) {
    size_t room = std::min(kChunk, kHeld - link.to_local.size());
    int count = ssh_channel_read_nonblocking(link.channel, buffer, static_cast<uint32_t>(room), 0);
    if (count > 0) {
      link.to_local.append(buffer, static_cast<size_t>(count));
      moved = true;
      continue;
    }
    if (count == SSH_ERROR)
      link.broken = true;
    // Nothing is left in the library for now; OnData sets the flag again when it has to leave
    // bytes behind.
    link.held = false;
  }
  while (!link.to_local.empty() && !link.broken) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error here; without it SIGPIPE would by
    // default end the process.
    ssize_t sent =
        ::send(link.fd, link.to_local.data(), link.to_local.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent > 0) {
      link.to_local.consume(static_cast<size_t>(sent));
      moved = true;
      continue;
    }
    if (sent < 0 && errno == EINTR)
      continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
      break;
    link.broken = true;  // the local side is gone
  }
  // The end of file is passed on only behind the last byte, and once. Shutting just the write side
  // leaves the local user able to send its remaining data.
  if (link.remote_eof && !link.held && link.to_local.empty() && !link.local_shut) {
    ::shutdown(link.fd, SHUT_WR);
    link.local_shut = true;
    moved = true;
  }

  // Local side to channel.
  while (!link.local_eof && !link.broken && link.to_remote.empty()) {
    ssize_t got = ::recv(link.fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got > 0) {
      link.to_remote.append(buffer, static_cast<size_t>(got));
      moved = true;
      break;
    }
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
      break;
    link.local_eof = true;  // closed by its user, or broken: either way nothing more comes
    moved = true;
  }
  // The far end takes nothing after its close, so bytes still meant for it are dropped.
  if (link.remote_closed)
    link.to_remote.clear();
  while (!link.to_remote.empty() && !link.broken) {
    uint32_t window = ssh_channel_window_size(link.channel);
    if (window == 0)
      break;
    // Offers no more than the window admits: of 64 KiB with a window of 20 KiB, 20 KiB go first
    // and the rest waits until the window opens.
    uint32_t size = static_cast<uint32_t>(std::min<size_t>(link.to_remote.size(), window));
    int written = ssh_channel_write(link.channel, link.to_remote.data(), size);
    if (written > 0) {
      link.to_remote.consume(static_cast<size_t>(written));
      moved = true;
      continue;
    }
    if (written == SSH_ERROR)
      link.broken = true;
    break;
  }
  // The end of file must follow the last byte. Sent() keeps it from going out twice or into a
  // closed channel.
  if (link.local_eof && link.to_remote.empty() && !link.Sent()) {
    ssh_channel_send_eof(link.channel);
    link.eof_sent = true;
    moved = true;
  }
  return moved;
}

// A link ends when it is broken, when the far end has closed the channel, or when both directions
// have reached their end of file. The last two also wait until the local side has all the data, or
// the tail of a transfer would be cut off.
bool ForwardRelay::Loop::Finished(const Link& link) {
  bool delivered = !link.held && link.to_local.empty();
  return link.broken || (link.remote_closed && delivered) ||
         (link.eof_sent && link.remote_eof && delivered);
}

void ForwardRelay::Loop::Close(Link& link) {
  // The callbacks go first, so that closing and freeing the channel cannot call into a Link that
  // is about to be destroyed.
  ssh_remove_channel_callbacks(link.channel, &link.callbacks);
  ssh_channel_close(link.channel);
  ssh_channel_free(link.channel);
  ::close(link.fd);
}

bool ForwardRelay::Loop::Alive() const {
  return ssh_is_connected(session_) != 0 &&
         (ssh_get_status(session_) & (SSH_CLOSED | SSH_CLOSED_ERROR)) == 0;
}

void ForwardRelay::Loop::Publish() {
  // Connections handed out are done only once the far end has closed them in turn: until
  // then the SSH server may still hold data for it, lost if this connection went first.
  bool settled = (ssh_get_poll_flags(session_) & SSH_WRITE_PENDING) == 0 &&
                 std::none_of(links_.begin(), links_.end(),
                              [](const auto& link) { return link->taken->load(); });
  bool tell = false;
  {
    std::lock_guard lock(mutex_);
    // Only the change to settled during a drain is announced. Drain resets settled_, so the first
    // good verdict after it counts as such a change.
    tell = draining_ && settled && !settled_;
    settled_ = settled;
  }
  if (tell)
    changed_.notify_all();
}

void ForwardRelay::Loop::Wait() {
  std::vector<pollfd> watched;
  short session_events = POLLIN;
  // Asked for only with output pending: a socket is writable most of the time, and poll would
  // return at once.
  if (ssh_get_poll_flags(session_) & SSH_WRITE_PENDING)
    session_events |= POLLOUT;
  watched.push_back({ssh_get_fd(session_), session_events, 0});
  watched.push_back({wake_, POLLIN, 0});
  for (const auto& link : links_) {
    short events = 0;
    // The same condition as for reading in Pump; otherwise poll would keep reporting data that
    // Pump does not take yet.
    if (!link->local_eof && link->to_remote.empty())
      events |= POLLIN;
    if (!link->to_local.empty())
      events |= POLLOUT;
    // A side with nothing to do stays out: a hung-up socket would wake the poll at once.
    watched.push_back({events ? link->fd : -1, events, 0});
  }
  ::poll(watched.data(), watched.size(), kPollLimitMs);
  // Reading sets the counter back to zero, so several wake-ups count as one. Without any, the
  // non-blocking read just fails.
  uint64_t count = 0;
  [[maybe_unused]] ssize_t got = ::read(wake_, &count, sizeof count);
}

ForwardRelay::ForwardRelay(ssh_session_struct* session) : loop_(std::make_unique<Loop>(session)) {}

// Defined here because unique_ptr needs the complete Loop to destroy it. That stops the I/O thread
// and joins it.
ForwardRelay::~ForwardRelay() = default;

Result<std::unique_ptr<Connection>> ForwardRelay::Accept() {
  return loop_->Accept();
}

void ForwardRelay::Stop() {
  loop_->Stop();
}

void ForwardRelay::Drain() {
  loop_->Drain();
}

}  // namespace tavo
