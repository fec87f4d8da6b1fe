// The direct server modes, run in a network namespace of the test's own with a scripted
// media center inside: what the media center is told, what it can fetch or read, the player
// poll, and the failures that must end the run.
#include <arpa/inet.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "e2e/e2e.h"
#include "support/fake_center.h"
#include "support/netns.h"
#include "support/tavo.h"

namespace tavo::testing {
namespace {

// This computer is 10.77.1.1 on the media center's network and 10.88.0.1 on another; the
// media center is 10.77.1.9, reached over the namespace's loopback.
constexpr const char* kLocal = "10.77.1.1";
constexpr const char* kCenter = "10.77.1.9";
const std::string kOk = R"({"id":1,"jsonrpc":"2.0","result":"OK"})";

std::string OpenBody(const std::string& file) {
  return "{\n\t\"id\":1,\"jsonrpc\":\"2.0\",\n\t\"method\":\"Player.Open\",\n\t\"params\": {\n"
         "\t\t\"item\": {\n\t\t   \"file\": \"" +
         file + "\"\n\t\t }\n\t }\n }";
}

std::string RandomBytes(size_t size) {
  std::string bytes(size, '\0');
  uint32_t state = 12345;
  for (char& c : bytes) {
    state = state * 1103515245 + 12345;
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

class ServerModes : public ::testing::Test {
 protected:
  ServerModes() {
    ns_.AddVethPair("tva", {"10.77.1.1/24"}, "tvb", {"10.88.0.1/16"});
    ns_.AddLoopbackAddress(std::string(kCenter) + "/32");
  }

  std::unique_ptr<FakeCenter> Center(FakeCenter::Script script = FakeCenter::Idle) {
    return std::make_unique<FakeCenter>(std::move(script), kCenter, &ns_, 80);
  }

  e2e::Command Run(std::vector<std::string> args) {
    args.insert(args.begin(), {"-disable-check-release", "-target", kCenter});
    return ns_.Inside(Tavo(dir_, std::move(args)));
  }

  // tavo with standard input read from a file, so that it can run in the background.
  e2e::Command RunWithInput(const std::string& input, std::vector<std::string> args) {
    dir_.write("input", input);
    e2e::Command command = Run(std::move(args));
    // Inside() made it "ip netns exec NAME tavo ARGS"; put a shell in between for the input.
    command.args.insert(command.args.begin() + 3, {"/bin/sh", "-c", "exec \"$0\" \"$@\" < input"});
    return command;
  }

  httplib::Result Fetch(const std::string& host, int port, const std::string& path,
                        const httplib::Headers& headers = {}) {
    httplib::Result result{nullptr, httplib::Error::Unknown};
    ns_.RunInside([&] {
      httplib::Client client(host, port);
      result = client.Get(path, headers);
    });
    return result;
  }

  // Connects to host:port inside the namespace and reads to the end of the stream.
  std::string ReadStream(const std::string& host, int port) {
    std::string data;
    ns_.RunInside([&] {
      int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(static_cast<uint16_t>(port));
      ::inet_pton(AF_INET, host.c_str(), &address.sin_addr);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot connect to the stream server");
      }
      char buffer[65536];
      ssize_t count = 0;
      while ((count = ::read(fd, buffer, sizeof buffer)) > 0)
        data.append(buffer, static_cast<size_t>(count));
      ::close(fd);
    });
    return data;
  }

  NetNamespace ns_;
  e2e::TempDir dir_;
};

TEST_F(ServerModes, ServesTheFileAndPollsUntilNothingPlays) {
  std::atomic<int> polls{0};
  auto center = Center([&](const RecordedRequest& request) -> FakeReply {
    if (request.body.find("GetActivePlayers") == std::string::npos)
      return {200, kOk};
    // One poll finds the player, the next finds none: polling ends there.
    return {200, ++polls == 1 ? R"({"id":1,"result":[{"playerid":0,"type":"audio"}]})"
                              : R"({"id":1,"result":[]})"};
  });
  const std::string content = RandomBytes(200000);
  dir_.write("my song?.wav", content);
  e2e::Background tavo(Run({"my song?.wav"}));
  ASSERT_TRUE(center->WaitForRequests(1)) << tavo.err();
  EXPECT_EQ(center->requests()[0].body, OpenBody("http://10.77.1.1:8080/my%20song%3F.wav"));

  ASSERT_TRUE(e2e::wait_until([&] {
    auto probe = Fetch(kLocal, 8080, "/");
    return probe && probe->status == 200;
  }));
  auto whole = Fetch(kLocal, 8080, "/my%20song%3F.wav");
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->status, 200);
  EXPECT_EQ(whole->get_header_value("Content-Type"), "audio/x-wav");
  EXPECT_TRUE(whole->body == content);
  auto part = Fetch(kLocal, 8080, "/anything", {{"Range", "bytes=100-199"}});
  ASSERT_TRUE(part);
  EXPECT_EQ(part->status, 206);
  EXPECT_TRUE(part->body == content.substr(100, 100));

  // That the poll then ends for good is shown where its end can be waited for (PlayerPoll).
  ASSERT_TRUE(e2e::wait_until([&] { return polls >= 2; }));
  e2e::Result result = tavo.stop();
  EXPECT_EQ(center->CountMethod("Player.GetActivePlayers"), 2u);
  result.err = Undated(result.err);
  EXPECT_TRUE(e2e::Matches(
      result,
      {.err = "~ not schemed\n~ 10.77.1.1\n~ " + kOk + "\n", .status = -1, .signal = SIGTERM}));
}

TEST_F(ServerModes, StreamsStandardInputIntoOneConnection) {
  auto center = Center();
  const std::string input = RandomBytes(300000);
  e2e::Background tavo(RunWithInput(input, {"-stdin", "ignored-argument"}));
  ASSERT_TRUE(center->WaitForRequests(1)) << tavo.err();
  EXPECT_EQ(center->requests()[0].body, OpenBody("tcp://10.77.1.1:8080/"));
  // The reply is logged before the media center connects, so the log below is exact.
  ASSERT_TRUE(e2e::wait_until([&] { return tavo.err().find("OK") != std::string::npos; }));
  std::string received = ReadStream(kLocal, 8080);
  EXPECT_TRUE(received == input) << received.size();
  ASSERT_TRUE(e2e::wait_until([&] { return !tavo.running(); }));
  e2e::Result result = tavo.stop();
  result.err = Undated(result.err);
  EXPECT_TRUE(e2e::Matches(result, {.err = "~ 10.77.1.1\n~ " + kOk + "\n"}));
}

TEST_F(ServerModes, EmptyInputClosesAtOnce) {
  auto center = Center();
  e2e::Background tavo(RunWithInput("", {"-stdin", "-port", "9000"}));
  ASSERT_TRUE(center->WaitForRequests(1));
  ASSERT_TRUE(e2e::wait_until([&] { return tavo.err().find("OK") != std::string::npos; }));
  EXPECT_EQ(ReadStream(kLocal, 9000), "");
  ASSERT_TRUE(e2e::wait_until([&] { return !tavo.running(); }));
  EXPECT_EQ(tavo.stop().status, 0);
}

TEST_F(ServerModes, RefusedOpenEndsTheRun) {
  // A wrong password must neither end with status 0 nor leave a server waiting forever.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-login", "kodi", "-password", "wrong", "/srv/film.mkv"},
        std::vector<std::string>{"-login", "kodi", "-password", "wrong", "-stdin"}}) {
    auto center = Center([](const RecordedRequest&) { return FakeReply{401, "no"}; });
    e2e::Command command = Run(args);
    command.timeout = std::chrono::seconds(20);
    e2e::Result result = e2e::run(command);
    result.err = Undated(result.err);
    EXPECT_TRUE(e2e::Matches(
        result,
        {.err = "~ 10.77.1.1\n~ no\n~ Player.Open refused: HTTP status 401\n", .status = 1}))
        << args.back();
    EXPECT_EQ(center->requests().at(0).authorization, "Basic a29kaTp3cm9uZw==");
  }
}

TEST_F(ServerModes, PortTaken) {
  auto center = Center();
  // The fake media center itself holds a port on every address of the namespace.
  FakeCenter holder(FakeCenter::Idle, "0.0.0.0", &ns_, 8080);
  for (bool stream : {false, true}) {
    e2e::Command command = Run({stream ? "-stdin" : "/srv/film.mkv"});
    e2e::Result result = e2e::run(command);
    result.err = Undated(result.err);
    // The announcement may or may not have gone out before the listener failed.
    if (size_t reply = result.err.find("~ " + kOk + "\n"); reply != std::string::npos)
      result.err.erase(reply, kOk.size() + 3);
    EXPECT_TRUE(e2e::Matches(
        result, {.err = "~ 10.77.1.1\n~ listen tcp 0.0.0.0:8080: bind: Address already in use\n",
                 .status = 1}));
  }
}

TEST_F(ServerModes, MissingFileIsServedAsNotFound) {
  auto center = Center();
  e2e::Background tavo(Run({"/nowhere/film.mkv"}));
  ASSERT_TRUE(center->WaitForRequests(1));
  EXPECT_EQ(center->requests()[0].body, OpenBody("http://10.77.1.1:8080/film.mkv"));
  httplib::Result answer{nullptr, httplib::Error::Unknown};
  ASSERT_TRUE(e2e::wait_until([&] {
    answer = Fetch(kLocal, 8080, "/film.mkv");
    return static_cast<bool>(answer);
  }));
  EXPECT_EQ(answer->status, 404);
  EXPECT_TRUE(tavo.running());
}

}  // namespace
}  // namespace tavo::testing
