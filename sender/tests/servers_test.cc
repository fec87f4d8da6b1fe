// The direct server modes, run in a network namespace of the test's own with a scripted
// media center inside: what the media center is told, what it can fetch or read, the player
// poll, and the failures that must end the run.
#include <arpa/inet.h>
#include <poll.h>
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
#include "support/sshd.h"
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

// Reads from `fd` to the end of the stream, or `limit` bytes, then closes it.
std::string ReadAll(int fd, size_t limit = std::string::npos) {
  std::string data;
  char buffer[65536];
  ssize_t count = 0;
  while (data.size() < limit &&
         (count = ::read(fd, buffer, std::min(sizeof buffer, limit - data.size()))) > 0)
    data.append(buffer, static_cast<size_t>(count));
  ::close(fd);
  return data;
}

// The port of an address "SCHEME://HOST:PORT/...", or -1.
int PortOf(const std::string& url) {
  size_t host = url.find("://");
  size_t colon = host == std::string::npos ? host : url.find(':', host + 3);
  if (colon == std::string::npos)
    return -1;
  return std::atoi(url.c_str() + colon + 1);
}

// Connections made inside a namespace that each send the first byte of a request head and
// nothing more, each opened again as soon as the server closes it, on a task of their own
// until this goes away.
class HeadFlood {
 public:
  HeadFlood(const NetNamespace& ns, const std::string& host, int port, size_t count)
      : task_([this, &ns, host, port, count] { ns.RunInside([&] { Run(host, port, count); }); }) {}
  ~HeadFlood() {
    stop_ = true;
    task_.join();
  }
  // How many have been opened, and opened again.
  size_t opened() const { return opened_; }
  size_t reconnected() const { return reconnected_; }

 private:
  static int Open(const std::string& host, int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::send(fd, "G", 1, MSG_NOSIGNAL) != 1) {
      ::close(fd);
      return -1;
    }
    return fd;
  }
  void Run(const std::string& host, int port, size_t count) {
    std::vector<pollfd> clients(count, pollfd{-1, POLLIN, 0});
    while (!stop_) {
      for (pollfd& client : clients) {
        if (client.fd < 0 && (client.fd = Open(host, port)) >= 0)
          ++opened_;
      }
      if (::poll(clients.data(), clients.size(), 50) <= 0)
        continue;
      char byte = 0;
      for (pollfd& client : clients) {
        // Closed by the server (or answered, which it should not be): back at once.
        if (client.revents != 0 && ::recv(client.fd, &byte, 1, MSG_DONTWAIT) <= 0) {
          ::close(client.fd);
          client.fd = -1;
          ++reconnected_;
        }
      }
    }
    for (pollfd& client : clients)
      ::close(client.fd);
  }

  std::atomic<bool> stop_{false};
  std::atomic<size_t> opened_{0};
  std::atomic<size_t> reconnected_{0};
  std::thread task_;
};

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

  // A connection to host:port made inside the namespace (-1 when refused); it stays there.
  // `receive_buffer` bounds what the system takes in for it while it is not read.
  int ConnectInside(const std::string& host, int port, int receive_buffer = 0) {
    int fd = -1;
    ns_.RunInside([&] {
      fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (receive_buffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(static_cast<uint16_t>(port));
      ::inet_pton(AF_INET, host.c_str(), &address.sin_addr);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        fd = -1;
      }
    });
    return fd;
  }

  // A normal client's request for the first 100 bytes of `content`, on a new connection:
  // whether it was answered within the client's own short limits, which the server's limits
  // for the clients that hold it up are well beyond.
  bool RangeAnswered(const std::string& content, int port = 8080) {
    bool answered = false;
    ns_.RunInside([&] {
      httplib::Client client(kLocal, port);
      client.set_connection_timeout(5);
      client.set_read_timeout(5);
      auto got = client.Get("/", {{"Range", "bytes=0-99"}});
      answered = got && got->status == 206 && got->body == content.substr(0, 100);
    });
    return answered;
  }

  // Connects to host:port inside the namespace and reads to the end of the stream.
  std::string ReadStream(const std::string& host, int port) {
    int fd = ConnectInside(host, port);
    if (fd < 0)
      throw std::runtime_error("cannot connect to the stream server");
    return ReadAll(fd);
  }

  // The address the media center was told to play first.
  static std::string Announced(const FakeCenter& center) {
    const std::string file = "\"file\": \"";
    for (const RecordedRequest& request : center.requests()) {
      size_t at = request.body.find(file);
      if (at != std::string::npos) {
        at += file.size();
        return request.body.substr(at, request.body.find('"', at) - at);
      }
    }
    return "";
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
  // It ends on its own once no newer connection came within the real limit for one.
  ASSERT_TRUE(e2e::wait_until([&] { return !tavo.running(); }));
  e2e::Result result = tavo.stop();
  result.err = Undated(result.err);
  EXPECT_TRUE(e2e::Matches(result, {.err = "~ 10.77.1.1\n~ " + kOk + "\n"}));
}

TEST_F(ServerModes, RefusedOpenEndsTheRun) {
  // A wrong password must neither end with status 0 nor leave a server waiting forever.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-login", "kodi", "-password", "wrong", dir_ / "film.mkv"},
        std::vector<std::string>{"-login", "kodi", "-password", "wrong", "-stdin"}}) {
    auto center = Center([](const RecordedRequest&) { return FakeReply{401, "no"}; });
    dir_.write("film.mkv", "film");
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

TEST_F(ServerModes, RefusedOpenEndsTheRunWhileAClientIsServed) {
  // The refusal comes while a download or a stream is under way whose client reads nothing:
  // the run still ends with the fatal line soon after, not when that client would be given up.
  const std::string content = RandomBytes(32 * 1024 * 1024);  // more than the sockets hold
  dir_.write("film.mkv", content);
  for (bool stream : {false, true}) {
    std::atomic<bool> refuse{false};
    auto center = Center([&](const RecordedRequest&) {
      e2e::wait_until([&] { return refuse.load(); });
      return FakeReply{401, "no"};
    });
    e2e::Background tavo(stream ? RunWithInput(content, {"-stdin"}) : Run({dir_ / "film.mkv"}));
    ASSERT_TRUE(center->WaitForRequests(1)) << tavo.err();
    int client = ConnectInside(kLocal, 8080);
    ASSERT_GE(client, 0);
    if (!stream) {
      const std::string request = "GET /film.mkv HTTP/1.1\r\nHost: tavo\r\n\r\n";
      ASSERT_EQ(::write(client, request.data(), request.size()), ssize_t(request.size()));
    }
    char first[1];
    ASSERT_EQ(::read(client, first, 1), 1) << stream;  // being served
    refuse = true;
    EXPECT_TRUE(e2e::wait_until([&] { return !tavo.running(); }, std::chrono::seconds(10)))
        << stream;
    e2e::Result result = tavo.stop();
    result.err = Undated(result.err);
    EXPECT_TRUE(e2e::Matches(
        result,
        {.err = "~ 10.77.1.1\n~ no\n~ Player.Open refused: HTTP status 401\n", .status = 1}))
        << stream;
    ::close(client);
  }
}

TEST_F(ServerModes, PortTaken) {
  auto center = Center();
  // The fake media center itself holds a port on every address of the namespace.
  FakeCenter holder(FakeCenter::Idle, "0.0.0.0", &ns_, 8080);
  for (bool stream : {false, true}) {
    dir_.write("film.mkv", "film");
    e2e::Result result = e2e::run(Run({stream ? "-stdin" : dir_ / "film.mkv"}));
    result.err = Undated(result.err);
    EXPECT_TRUE(e2e::Matches(
        result, {.err = "~ 10.77.1.1\n~ listen tcp 0.0.0.0:8080: bind: Address already in use\n",
                 .status = 1}));
  }
  // The port is bound before anything is announced: the media center is never sent to the
  // program that holds it.
  EXPECT_EQ(center->requests().size(), 0u);
}

TEST_F(ServerModes, PortZeroAnnouncesThePortBound) {
  auto center = Center();
  dir_.write("song.wav", "RIFF tone");
  e2e::Background tavo(Run({"-port", "0", dir_ / "song.wav"}));
  ASSERT_TRUE(center->WaitForRequests(1)) << tavo.err();
  std::string url = Announced(*center);
  int port = PortOf(url);
  EXPECT_GT(port, 0) << url;
  EXPECT_EQ(url, "http://10.77.1.1:" + std::to_string(port) + "/song.wav");
  auto got = Fetch(kLocal, port, "/");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->body, "RIFF tone");
  tavo.stop();
  center.reset();

  auto streaming = Center();
  e2e::Background stream(RunWithInput("streamed", {"-stdin", "-port", "0"}));
  ASSERT_TRUE(streaming->WaitForRequests(1)) << stream.err();
  url = Announced(*streaming);
  port = PortOf(url);
  EXPECT_EQ(url, "tcp://10.77.1.1:" + std::to_string(port) + "/");
  EXPECT_GT(port, 0);
  EXPECT_EQ(ReadStream(kLocal, port), "streamed");
}

TEST_F(ServerModes, WhatCannotBeServedEndsTheRunUnannounced) {
  auto center = Center();
  dir_.mkdir("films");
  dir_.mkfifo("pipe");
  dir_.write("locked.mkv", "film", 0600);
  struct Case {
    std::string path;
    bool as_nobody;
    std::string reason;
  };
  for (const Case& c : std::vector<Case>{
           {"/nowhere/film.mkv", false, "No such file or directory"},
           {dir_ / "films", false, "Is a directory"},
           {dir_ / "pipe", false, "not a regular file"},
           {dir_ / "locked.mkv", true, "Permission denied"},
       }) {
    e2e::Command command = Run({c.path});
    if (c.as_nobody)
      RunAsUser(command, e2e::User::nobody());
    e2e::Result result = e2e::run(command);
    result.err = Undated(result.err);
    EXPECT_TRUE(e2e::Matches(
        result, {.err = "~ cannot serve \"" + c.path + "\": " + c.reason + "\n", .status = 1}));
  }
  // Standard input that is a directory cannot be streamed either.
  e2e::Command command = RunWithInput("", {"-stdin"});
  command.args[5] = "exec \"$0\" \"$@\" < /";
  e2e::Result result = e2e::run(command);
  result.err = Undated(result.err);
  EXPECT_TRUE(
      e2e::Matches(result, {.err = "~ cannot read standard input: Is a directory\n", .status = 1}));
  EXPECT_EQ(center->requests().size(), 0u);
}

TEST_F(ServerModes, NoClientEndsTheRunOrStopsTheServing) {
  // Run as a user of its own, with few descriptors and few tasks allowed: far fewer than the
  // connections that come.
  TestUser user("");
  auto center = Center();
  const std::string content = RandomBytes(2 * 1024 * 1024);
  dir_.write("film.mkv", content);
  e2e::Command command = Run({dir_ / "film.mkv"});
  RunAsUser(command, user.user(), {"/usr/bin/prlimit", "--nofile=64", "--nproc=10"});
  e2e::Background tavo(command);
  ASSERT_TRUE(center->WaitForRequests(1)) << tavo.err();
  ASSERT_TRUE(e2e::wait_until([&] {
    auto probe = Fetch(kLocal, 8080, "/", {{"Range", "bytes=0-0"}});
    return probe && probe->status == 206;
  })) << tavo.err();

  // Many connections that never send a byte.
  std::vector<int> idle;
  for (int i = 0; i < 150; ++i) {
    int fd = ConnectInside(kLocal, 8080);
    ASSERT_GE(fd, 0);
    idle.push_back(fd);
  }
  // A download given up after its first bytes: the server's next writes go nowhere.
  int dropped = ConnectInside(kLocal, 8080);
  ASSERT_GE(dropped, 0);
  const std::string get = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
  ASSERT_EQ(::write(dropped, get.data(), get.size()), ssize_t(get.size()));
  // Answered while the idle connections are still open (for their 30 s idle limit, those
  // not closed to make room): a request must not wait behind them.
  pollfd answer{dropped, POLLIN, 0};
  EXPECT_EQ(::poll(&answer, 1, 5000), 1);
  EXPECT_EQ(ReadAll(dropped, 1000).substr(0, 15), "HTTP/1.1 200 OK");

  auto whole = Fetch(kLocal, 8080, "/film.mkv");
  ASSERT_TRUE(whole) << tavo.err();
  EXPECT_EQ(whole->status, 200);
  EXPECT_TRUE(whole->body == content);
  EXPECT_TRUE(tavo.running()) << tavo.err();
  for (int fd : idle)
    ::close(fd);
  e2e::Result result = tavo.stop();
  EXPECT_EQ(result.signal, SIGTERM) << result.err;
}

TEST_F(ServerModes, SlowClientsHoldNoOneUp) {
  // Run as a user of its own, with few descriptors and few tasks allowed: room for 24
  // connections at once, and for fewer tasks than that.
  TestUser user("");
  auto center = Center();
  const std::string content = RandomBytes(4 * 1024 * 1024);
  dir_.write("film.mkv", content);
  e2e::Command command = Run({dir_ / "film.mkv"});
  RunAsUser(command, user.user(), {"/usr/bin/prlimit", "--nofile=64", "--nproc=10"});
  e2e::Background tavo(command);
  ASSERT_TRUE(center->WaitForRequests(1)) << tavo.err();
  ASSERT_TRUE(e2e::wait_until([&] { return RangeAnswered(content); })) << tavo.err();
  {
    // Twice as many as fit, each holding a head begun for up to 10 s.
    HeadFlood heads(ns_, kLocal, 8080, 48);
    ASSERT_TRUE(e2e::wait_until([&] { return heads.opened() >= 48; }));
    for (int i = 0; i < 5; ++i)
      EXPECT_TRUE(RangeAnswered(content)) << i;
    // Closed to make room, and back.
    EXPECT_TRUE(e2e::wait_until([&] { return heads.reconnected() > 0; }));
  }
  // Downloads that read nothing, each answer waiting for its reader for up to 60 s.
  std::vector<int> readers;
  const std::string get = "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  for (int i = 0; i < 16; ++i) {
    int fd = ConnectInside(kLocal, 8080, 4096);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, get.data(), get.size()), ssize_t(get.size()));
    readers.push_back(fd);
  }
  for (int i = 0; i < 5; ++i)
    EXPECT_TRUE(RangeAnswered(content)) << i;
  // Their downloads still arrive whole.
  for (int fd : readers) {
    std::string got = ReadAll(fd);
    EXPECT_TRUE(got.starts_with("HTTP/1.1 200 OK\r\n")) << got.substr(0, 100);
    EXPECT_TRUE(got.size() > content.size() && got.ends_with(content)) << got.size();
  }
  EXPECT_TRUE(tavo.running()) << tavo.err();
  EXPECT_EQ(tavo.stop().signal, SIGTERM);
}

TEST_F(ServerModes, CommandLineWinsOverTheConfigurationFile) {
  // A configuration file in the working directory, as a downloaded media folder may hold.
  auto center = Center();
  dir_.write("tavo.conf", "target = 10.77.1.50\nlogin = intruder\npassword = s3cret\n");
  dir_.write("film.mkv", "film");
  e2e::Background tavo(Run({"-login", "kodi", dir_ / "film.mkv"}));
  ASSERT_TRUE(center->WaitForRequests(1)) << tavo.err();
  // The options' target and login; the file's password, which the command line left out.
  EXPECT_EQ(center->requests()[0].authorization, "Basic a29kaTpzM2NyZXQ=");
}

TEST_F(ServerModes, ConfigurationFileGivesTheLocalPortWhenTheCommandLineDoesNot) {
  struct Case {
    std::vector<std::string> args;
    std::string announced;
    int port;
  };
  const std::vector<Case> cases = {
      {{"film.mkv"}, "http://10.77.1.1:18999/film.mkv", 18999},
      {{"-port", "18998", "film.mkv"}, "http://10.77.1.1:18998/film.mkv", 18998},
      // An option given with its default value wins too.
      {{"-port", "8080", "film.mkv"}, "http://10.77.1.1:8080/film.mkv", 8080},
      {{"-stdin"}, "tcp://10.77.1.1:18999/", 18999},
  };
  dir_.write("tavo.conf", "localport = 18999\n");
  dir_.write("film.mkv", "film");
  for (const Case& c : cases) {
    auto center = Center();
    e2e::Background tavo(c.args[0] == "-stdin" ? RunWithInput("streamed", c.args) : Run(c.args));
    ASSERT_TRUE(center->WaitForRequests(1)) << tavo.err();
    EXPECT_EQ(Announced(*center), c.announced);
    // The port announced is the one served.
    if (c.args[0] == "-stdin") {
      EXPECT_EQ(ReadStream(kLocal, c.port), "streamed");
    } else {
      auto film = Fetch(kLocal, c.port, "/film.mkv");
      ASSERT_TRUE(film) << c.announced;
      EXPECT_EQ(film->body, "film");
    }
    tavo.stop();
  }
}

}  // namespace
}  // namespace tavo::testing
