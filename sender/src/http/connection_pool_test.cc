#include "http/connection_pool.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "e2e/e2e.h"

namespace tavo {
namespace {

// Hands out the server ends of socket pairs whose client ends a test keeps; fails once
// closed.
class PairListener : public Listener {
 public:
  // A new connection; returns its client end.
  std::unique_ptr<SocketConnection> Connect() {
    int ends[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    {
      std::lock_guard lock(mutex_);
      offered_.push_back(std::make_unique<SocketConnection>(ends[0]));
    }
    changed_.notify_all();
    return std::make_unique<SocketConnection>(ends[1]);
  }
  void Stop() override {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    changed_.notify_all();
  }
  // Whether every connection offered has been taken.
  bool Taken() {
    std::lock_guard lock(mutex_);
    return offered_.empty();
  }
  Result<std::unique_ptr<Connection>> Accept() override {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return closed_ || !offered_.empty(); });
    if (offered_.empty())
      return Error{"closed"};
    std::unique_ptr<Connection> next = std::move(offered_.front());
    offered_.pop_front();
    return next;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::unique_ptr<Connection>> offered_;
  bool closed_ = false;
};

// Whether the server has closed the client end `client` (within a few seconds).
bool ClosedByServer(SocketConnection& client) {
  char byte = 0;
  return client.WaitReadable(std::chrono::seconds(5)) && client.Read(&byte, 1) == 0;
}

// What the test server's tasks are doing: how many serve a connection, how many of those
// have begun a request, and the most served at once.
struct Counts {
  std::atomic<int> serving{0};
  std::atomic<int> busy{0};
  std::atomic<int> most{0};
};

// A server that waits idle for a line, then answers "done".
ConnectionPool::Serve Echo(Counts& counts) {
  return [&](Connection& connection, Activity& activity) {
    std::atomic<int>& serving = counts.serving;
    std::atomic<int>& most = counts.most;
    int now = ++serving;
    for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
    }
    activity.Idle();
    char byte = 0;
    bool begun = false;
    // A connection that has begun its line is busy until the line ends.
    while (connection.WaitReadable(std::chrono::seconds(30)) && connection.Read(&byte, 1) == 1) {
      if (!begun) {
        activity.Busy();
        begun = true;
        ++counts.busy;
      }
      if (byte == '\n')
        break;
    }
    connection.Write("done\n");
    if (begun)
      --counts.busy;
    --serving;
  };
}

TEST(ConnectionPool, NewConnectionEvictsTheLongestIdleWhenFull) {
  Counts counts;
  ConnectionPool pool(3, Echo(counts));
  PairListener listener;
  std::thread running([&] { EXPECT_FALSE(pool.Run(listener)); });
  std::vector<std::unique_ptr<SocketConnection>> idle;
  for (int i = 0; i < 3; ++i) {
    idle.push_back(listener.Connect());
    ASSERT_TRUE(e2e::wait_until([&] { return counts.serving == i + 1; }));
  }
  // One of the three begins a request: it is busy, and is not the one to go.
  idle[0]->Write("partial");
  ASSERT_TRUE(e2e::wait_until([&] { return counts.busy == 1; }));
  auto fresh = listener.Connect();
  EXPECT_TRUE(ClosedByServer(*idle[1])) << "the longest idle one stays";
  EXPECT_TRUE(fresh->Write("hello\n"));
  char answer[5] = {};
  ASSERT_TRUE(fresh->WaitReadable(std::chrono::seconds(5)));
  EXPECT_EQ(fresh->Read(answer, sizeof answer), 5);
  EXPECT_EQ(std::string(answer, 5), "done\n");
  EXPECT_LE(counts.most, 3);
  listener.Stop();
  running.join();
  // Ending the pool ended the connections it served.
  EXPECT_TRUE(ClosedByServer(*idle[0]));
  EXPECT_TRUE(ClosedByServer(*idle[2]));
}

TEST(ConnectionPool, BusyConnectionsKeepNewOnesWaiting) {
  Counts counts;
  ConnectionPool pool(2, Echo(counts));
  PairListener listener;
  std::thread running([&] { EXPECT_FALSE(pool.Run(listener)); });
  auto first = listener.Connect();
  auto second = listener.Connect();
  first->Write("x");
  second->Write("x");
  ASSERT_TRUE(e2e::wait_until([&] { return counts.busy == 2; }));
  // Both busy: the third is not taken from the listener until one of them ends.
  auto third = listener.Connect();
  third->Write("line\n");
  first->Write("\n");
  ASSERT_TRUE(e2e::wait_until([&] { return listener.Taken(); }));
  char answer[5] = {};
  ASSERT_TRUE(third->WaitReadable(std::chrono::seconds(5)));
  EXPECT_EQ(third->Read(answer, sizeof answer), 5);
  EXPECT_EQ(counts.most, 2);
  listener.Stop();
  running.join();
}

}  // namespace
}  // namespace tavo
