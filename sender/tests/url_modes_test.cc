// The URL modes against a scripted media center on the loopback: the exact requests, Basic
// authentication, replies of every kind and the statuses they end with.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "e2e/e2e.h"
#include "support/fake_center.h"
#include "support/tavo.h"

namespace tavo::testing {
namespace {

// Runs the tavo program against peers on the loopback and checks its exit status, its output and
// the requests it sent, comparing text exactly. The tests set up a peer first, since its port goes
// on the command line, then run the program to its end through e2e::run and normalise what varies
// in standard error before matching it. FakeCenter returns scripted replies and records requests,
// while RawCenter hands the bare connection to a function, for peers that stall or never stop
// sending. The table tests build a new center and a new directory for each case, so nothing
// carries over between cases.
const std::string kOtherSchemeWarning =
    "~ \033[33mWarning, other scheme could be not supported by you Kodi/XBMC installation. If "
    "doesn't work, check addons and stream\033[0m\n";

// The tabs and line breaks belong to the expectation, as bodies are compared as plain strings and
// not as parsed JSON. The argument is pasted in as it is, so the caller escapes it first: film
// "x".mkv has to arrive here as film \"x\".mkv.
std::string OpenBody(const std::string& file_json) {
  return "{\n\t\"id\":1,\"jsonrpc\":\"2.0\",\n\t\"method\":\"Player.Open\",\n\t\"params\": {\n"
         "\t\t\"item\": {\n\t\t   \"file\": \"" +
         file_json + "\"\n\t\t }\n\t }\n }";
}

// This layout differs from OpenBody in its spacing and key order, and its id is the string "1"
// instead of the number 1. The video id goes in unescaped, so a case passes it already
// percent-encoded.
std::string YoutubeBody(const std::string& id) {
  return "{\"jsonrpc\": \"2.0\", \n\t\"method\": \"Player.Open\", \n\t\"params\":{\"item\": "
         "{\"file\" : \"plugin://plugin.video.youtube/?action=play_video&videoid=" +
         id + "\" }}, \n\t\"id\" : \"1\"}";
}

// The case's own arguments go after the common ones, so the URL, which the cases put last, also
// ends the command line.
std::vector<std::string> Args(const FakeCenter& center, std::vector<std::string> more) {
  std::vector<std::string> args = {"-disable-check-release", "-target", "127.0.0.1", "-targetport",
                                   std::to_string(center.port())};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST(UrlModes, HandsTheUrlOverAndEnds) {
  struct Case {
    std::vector<std::string> args;
    std::string body;
    // Empty when the request must carry no credentials.
    std::string authorization;
    std::string log;
  };
  // The reply of a FakeCenter built without a handler, as the program logs it on standard error.
  const std::string ok = "~ {\"id\":1,\"jsonrpc\":\"2.0\",\"result\":\"OK\"}\n";
  // The two Basic values are the base64 of "kodi:s3cret" and "kodi:". The Youtube cases show that
  // only the video id survives, so "&t=5" is dropped, and that an empty id is still sent. An
  // explicit port, as in youtube.com:443, makes the address an ordinary URL that is handed over
  // whole.
  const std::vector<Case> cases = {
      {{"http://example.com/a b.mp3"},
       OpenBody("http://example.com/a b.mp3"),
       "",
       kOtherSchemeWarning + ok},
      {{"-login", "kodi", "-password", "s3cret", "smb://nas/film \"x\".mkv"},
       OpenBody("smb://nas/film \\\"x\\\".mkv"),
       "Basic a29kaTpzM2NyZXQ=",
       kOtherSchemeWarning + ok},
      // A login with an empty password still sends the login and the colon; a password
      // without a login sends nothing.
      {{"-login", "kodi", "rtmp://live/x"},
       OpenBody("rtmp://live/x"),
       "Basic a29kaTo=",
       kOtherSchemeWarning + ok},
      {{"-password", "s3cret", "rtmp://live/x"},
       OpenBody("rtmp://live/x"),
       "",
       kOtherSchemeWarning + ok},
      {{"https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=5"},
       YoutubeBody("dQw4w9WgXcQ"),
       "",
       "~ Youtube video, using youtube addon from XBMC/Kodi\n" + ok},
      {{"https://youtu.be/"},
       YoutubeBody(""),
       "",
       "~ Youtube video, using youtube addon from XBMC/Kodi\n" + ok},
      // A crafted id cannot add parameters to the add-on's address.
      {{"https://youtu.be/x&action=evil"},
       YoutubeBody("x%26action%3Devil"),
       "",
       "~ Youtube video, using youtube addon from XBMC/Kodi\n" + ok},
      {{"-ssh", "-stdin=false", "https://youtube.com:443/watch?v=x"},
       OpenBody("https://youtube.com:443/watch?v=x"),
       "",
       kOtherSchemeWarning + ok},
  };
  for (const Case& c : cases) {
    FakeCenter center;
    e2e::TempDir dir;
    e2e::Result result = e2e::run(Tavo(dir, Args(center, c.args)));
    result.err = Undated(result.err);
    EXPECT_TRUE(e2e::Matches(result, {.err = c.log})) << c.body;
    std::vector<RecordedRequest> requests = center.requests();
    // ASSERT rather than EXPECT: without exactly one request, the indexing below could read past
    // the end of the vector.
    ASSERT_EQ(requests.size(), 1u) << c.body;
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/jsonrpc");
    EXPECT_EQ(requests[0].content_type, "application/json");
    EXPECT_EQ(requests[0].authorization, c.authorization) << c.body;
    EXPECT_EQ(requests[0].body, c.body);
  }
}

// A 200 status alone is not success: a JSON-RPC error object in the body still ends the program
// with status 1. A body that is empty or not JSON passes with status 200. In the refused cases the
// body is logged first and the reason follows on a line of its own.
TEST(UrlModes, Replies) {
  struct Case {
    std::string name;
    FakeReply reply;
    e2e::Expected expected;
  };
  const std::string warning = kOtherSchemeWarning;
  const std::vector<Case> cases = {
      {"not JSON is only logged",
       {200, "<html>fine</html>", "text/html"},
       {.err = warning + "~ <html>fine</html>\n"}},
      {"empty body", {200, ""}, {.err = warning + "~ \n"}},
      {"wrong password",
       {401, "Unauthorized"},
       {.err = warning + "~ Unauthorized\n~ Player.Open refused: HTTP status 401\n", .status = 1}},
      {"JSON-RPC error",
       {200, R"({"error":{"code":-32602,"message":"Invalid params."},"id":1,"jsonrpc":"2.0"})"},
       {.err = warning + "~ {\"error\":{\"code\":-32602,\"message\":\"Invalid params.\"},\"id\":1,"
                         "\"jsonrpc\":\"2.0\"}\n~ Player.Open refused: "
                         "{\"code\":-32602,\"message\":\"Invalid params.\"}\n",
        .status = 1}},
  };
  for (const Case& c : cases) {
    // The handler holds a reference to the case, which is sound because the center is destroyed at
    // the end of each iteration, before the table.
    FakeCenter center([&](const RecordedRequest&) { return c.reply; });
    e2e::TempDir dir;
    e2e::Result result = e2e::run(Tavo(dir, Args(center, {"http://example.com/x"})));
    result.err = Undated(result.err);
    EXPECT_TRUE(e2e::Matches(result, c.expected)) << c.name;
  }
}

TEST(UrlModes, NothingListening) {
  e2e::TempDir dir;
  ClosedPort closed;
  int port = closed.port();
  e2e::Result result = e2e::run(
      Tavo(dir, {"-disable-check-release", "-target", "127.0.0.1", "-targetport",
                 std::to_string(port), "-login", "kodi", "-password", "s3cret", "http://e.com/x"}));
  // The time the attempt took varies; the rest is exact, and names no credentials.
  result.err = MaskNumbers(Undated(result.err), "after ", " ms");
  EXPECT_TRUE(e2e::Matches(
      result, {.err = kOtherSchemeWarning + "~ Post \"http://127.0.0.1:" + std::to_string(port) +
                      "/jsonrpc\": Failed to connect to 127.0.0.1 port " + std::to_string(port) +
                      " after N ms: Couldn't connect to server\n",
               .status = 1}));
}

// A bare ::1 has colons of its own, so a URL needs it in brackets before the port. One recorded
// request proves that the address was put together correctly.
TEST(UrlModes, IPv6TargetInBrackets) {
  FakeCenter center(FakeCenter::Idle, "::1");
  e2e::TempDir dir;
  e2e::Result result =
      e2e::run(Tavo(dir, {"-disable-check-release", "-target", "::1", "-targetport",
                          std::to_string(center.port()), "rtmp://x/y"}));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(center.requests().size(), 1u);
}

// A media center that takes connections and then, for each, runs `talk` on it.
class RawCenter {
 public:
  // Port 0 lets the kernel choose a free port, which getsockname then reads back. The socket
  // listens before the constructor returns, so a client can connect at once, even if the thread
  // has not reached accept4 yet. Connections are served one after another on that thread, and
  // `talk` must leave closing the descriptor to the loop.
  explicit RawCenter(std::function<void(int)> talk) : talk_(std::move(talk)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("cannot listen on 127.0.0.1");
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      int connection = -1;
      while ((connection = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0) {
        talk_(connection);
        ::close(connection);
      }
    });
  }
  // The shutdown makes a blocked accept4 fail, which ends the loop and lets join return. The
  // descriptor is closed only after that, so the thread never calls accept4 on a number that has
  // been reused. A `talk` that never returns would block here.
  ~RawCenter() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  int port() const { return port_; }

 private:
  std::function<void(int)> talk_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

TEST(UrlModes, EndlessAnswerIsCutOff) {
  RawCenter center([](int fd) {
    // The length promised is far above the limit of 1048576 bytes. Blocks of 65536 bytes reach
    // that limit after 16 of them, so the next one exceeds it.
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100000000000\r\n\r\n";
    const std::string more(65536, '{');
    if (::write(fd, head.data(), head.size()) < 0)
      return;
    // MSG_NOSIGNAL makes a send to the closed connection return an error, which ends the loop.
    // Without it SIGPIPE could kill the whole test program.
    while (::send(fd, more.data(), more.size(), MSG_NOSIGNAL) > 0) {
    }
  });
  e2e::TempDir dir;
  e2e::Result result =
      e2e::run(Tavo(dir, {"-disable-check-release", "-target", "127.0.0.1", "-targetport",
                          std::to_string(center.port()), "http://e.com/x"}));
  result.err = Undated(result.err);
  EXPECT_TRUE(e2e::Matches(result, {.err = kOtherSchemeWarning + "~ Post \"http://127.0.0.1:" +
                                           std::to_string(center.port()) +
                                           "/jsonrpc\": the reply is longer than 1048576 bytes\n",
                                    .status = 1}));
}

// Control bytes in a reply could retitle or clear the terminal, so the log has to show them as
// text: ESC as \x1b, BEL as \a, and the reply's own line end as \r\n. The only raw newline
// expected is the one that ends the log line.
TEST(UrlModes, RepliesReachTheTerminalEscaped) {
  FakeCenter center([](const RecordedRequest&) {
    return FakeReply{200, "\x1b]0;owned\x07\x1b[2J{\"result\":\"OK\"}\r\n"};
  });
  e2e::TempDir dir;
  e2e::Result result = e2e::run(Tavo(dir, Args(center, {"rtmp://x/y"})));
  result.err = Undated(result.err);
  EXPECT_TRUE(e2e::Matches(
      result,
      {.err = kOtherSchemeWarning + "~ \\x1b]0;owned\\a\\x1b[2J{\"result\":\"OK\"}\\r\\n\n"}));
}

}  // namespace
}  // namespace tavo::testing
