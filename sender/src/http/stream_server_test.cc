#include "http/stream_server.h"

#include <fcntl.h>
#include <unistd.h>

#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "e2e/e2e.h"
#include "support/pair_listener.h"
#include "support/pattern.h"

namespace tavo {
namespace {

using namespace std::chrono_literals;
using testing::Pattern;

// Reads `client` to the end of the stream, or `limit` bytes.
std::string ReadAll(SocketConnection& client, size_t limit = std::string::npos) {
  std::string got;
  char buffer[65536];
  while (got.size() < limit && client.WaitReadable(10s)) {
    ssize_t count = client.Read(buffer, std::min(sizeof buffer, limit - got.size()));
    if (count <= 0)
      break;
    got.append(buffer, static_cast<size_t>(count));
  }
  return got;
}

// StreamToNewest of `input` (a file the test writes) on a task of its own, over socket pairs.
class Streaming {
 public:
  Streaming(const std::string& input, StreamLimits limits) {
    dir_.write("input", input);
    fd_ = ::open((dir_ / "input").c_str(), O_RDONLY | O_CLOEXEC);
    ended_ = std::async(std::launch::async,
                        [this, limits] { return StreamToNewest(fd_, listener_, limits).error(); });
  }
  ~Streaming() {
    listener_.Stop();
    if (ended_.valid())
      ended_.wait();
    ::close(fd_);
  }
  std::unique_ptr<SocketConnection> Connect() { return listener_.Connect(); }
  // Whether streaming has ended on its own within a few seconds, and how.
  bool Ended(std::string* failure) {
    if (ended_.wait_for(10s) != std::future_status::ready)
      return false;
    *failure = ended_.get();
    return true;
  }
  void StopListening() { listener_.Stop(); }

 private:
  e2e::TempDir dir_;
  int fd_ = -1;
  testing::PairListener listener_;
  std::future<std::string> ended_;
};

// Limits that the tests do not wait out: a newer connection comes at once or not at all.
constexpr StreamLimits kQuick{.late_connection = 50ms};

TEST(StreamToNewest, EmptyInputClosesTheConnectionAtOnce) {
  Streaming streaming("", kQuick);
  auto client = streaming.Connect();
  EXPECT_EQ(ReadAll(*client), "");
  std::string failure = "(running)";
  EXPECT_TRUE(streaming.Ended(&failure));
  EXPECT_EQ(failure, "");
}

TEST(StreamToNewest, NewerConnectionGetsTheStreamFromItsStart) {
  // A media center looks into the stream first, then opens it again to play it.
  const std::string input = Pattern(1000000);
  Streaming streaming(input, kQuick);
  auto probe = streaming.Connect();
  ASSERT_EQ(ReadAll(*probe, 4096), input.substr(0, 4096));
  auto playing = streaming.Connect();
  EXPECT_TRUE(ReadAll(*playing) == input);
  // The probe was closed when the newer connection came (it may have had all of the input
  // by then, in the system's buffers): reading it comes to an end.
  EXPECT_TRUE(input.substr(4096).starts_with(ReadAll(*probe)));
  std::string failure = "(running)";
  EXPECT_TRUE(streaming.Ended(&failure));
  EXPECT_EQ(failure, "");
}

TEST(StreamToNewest, NewerConnectionAfterTheKeptStartGetsTheLivePart) {
  const std::string input = Pattern(4 * 1024 * 1024);
  Streaming streaming(input, {.kept_start = 64 * 1024, .late_connection = 50ms});
  auto first = streaming.Connect();
  std::string start = ReadAll(*first, 1024 * 1024);
  EXPECT_TRUE(start == input.substr(0, start.size()));
  auto second = streaming.Connect();
  std::string live = ReadAll(*second);
  // From where the stream had got to, on to its end.
  EXPECT_GT(live.size(), 0u);
  EXPECT_LE(live.size(), input.size() - start.size());
  EXPECT_TRUE(live == input.substr(input.size() - live.size()));
}

TEST(StreamToNewest, ConnectionAfterTheWholeStreamWentOutGetsItAgain) {
  // The input all went into the first connection, which has ended: a connection that comes
  // within the late-connection limit (here too long to be waited out) still gets all of it.
  Streaming streaming("a short stream", {.late_connection = 600s});
  auto first = streaming.Connect();
  EXPECT_EQ(ReadAll(*first), "a short stream");
  auto second = streaming.Connect();
  EXPECT_EQ(ReadAll(*second), "a short stream");
  // It would wait for yet another one; the end of listening ends it.
  streaming.StopListening();
  std::string failure = "(running)";
  EXPECT_TRUE(streaming.Ended(&failure));
  EXPECT_EQ(failure, "");
}

TEST(StreamToNewest, ReaderThatGoesAwayEndsTheCopy) {
  Streaming streaming(Pattern(8 * 1024 * 1024), kQuick);
  auto client = streaming.Connect();
  EXPECT_EQ(ReadAll(*client, 300000).size(), 300000u);
  client.reset();
  std::string failure = "(running)";
  EXPECT_TRUE(streaming.Ended(&failure));
  EXPECT_EQ(failure, "");
}

}  // namespace
}  // namespace tavo
