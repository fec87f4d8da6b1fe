#include "http/file_server.h"

#include <sys/socket.h>

#include <unistd.h>
#include <atomic>

#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "e2e/e2e.h"
#include "http/file_request.h"

namespace tavo {
namespace {

constexpr std::time_t kModified = 784111777;
const std::string kLastModified = "Sun, 06 Nov 1994 08:49:37 GMT";

// What a server task answered to requests sent over a socket pair, and whether it closed
// the connection after (rather than leave it waiting for more).
struct Exchanged {
  std::string answer;
  bool closed = false;
};

// Sends `requests` (then, when given, `more` on a task of its own, which may block while the
// server reads nothing) and reads the answers until the server closes the connection or stays
// silent for 10 s.
Exchanged Talk(const FileServer& server, const std::string& requests,
               std::function<void(SocketConnection&)> more = {}) {
  int ends[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  std::thread serving([&server, fd = ends[0]] {
    SocketConnection connection(fd);
    server.ServeConnection(connection);
  });
  SocketConnection client(ends[1]);
  EXPECT_TRUE(client.Write(requests));
  std::thread sending;
  if (more)
    sending = std::thread([&] { more(client); });
  Exchanged got;
  char buffer[4096];
  while (client.WaitReadable(std::chrono::seconds(10))) {
    ssize_t count = client.Read(buffer, sizeof buffer);
    if (count <= 0) {
      got.closed = true;
      break;
    }
    got.answer.append(buffer, static_cast<size_t>(count));
  }
  client.Shutdown();
  serving.join();
  if (sending.joinable())
    sending.join();
  return got;
}

std::string Exchange(const FileServer& server, const std::string& requests) {
  return Talk(server, requests).answer;
}

std::string Get(const std::string& path, const std::string& headers = "",
                const std::string& method = "GET") {
  return method + " " + path + " HTTP/1.1\r\nHost: x\r\n" + headers + "Connection: close\r\n\r\n";
}

class FileServerTest : public ::testing::Test {
 protected:
  FileServerTest() {
    std::string content;
    for (int i = 0; i < 1000; ++i)
      content += static_cast<char>('a' + i % 26);
    content_ = content;
    dir_.write("song.wav", content);
    dir_.set_times("song.wav", kModified);
  }
  std::string Path() const { return dir_ / "song.wav"; }

  e2e::TempDir dir_;
  std::string content_;
  FileServer server_{dir_ / "song.wav", MimeTypes::Parse("audio/x-wav wav\n")};
};

TEST_F(FileServerTest, WholeFileForAnyPathAndMethod) {
  const std::string head =
      "HTTP/1.1 200 OK\r\nAccept-Ranges: bytes\r\nConnection: close\r\nContent-Length: 1000\r\n"
      "Content-Type: audio/x-wav\r\nLast-Modified: " +
      kLastModified + "\r\n\r\n";
  EXPECT_EQ(Exchange(server_, Get("/song.wav")), head + content_);
  EXPECT_EQ(Exchange(server_, Get("/")), head + content_);
  EXPECT_EQ(Exchange(server_, Get("/other/file.mkv?x=1")), head + content_);
  EXPECT_EQ(Exchange(server_, Get("/", "", "HEAD")), head);
  EXPECT_EQ(Exchange(server_, Get("/", "Content-Length: 2\r\n", "POST") + "ab"), head + content_);
}

TEST_F(FileServerTest, SingleRange) {
  EXPECT_EQ(Exchange(server_, Get("/", "Range: bytes=990-5000\r\n")),
            "HTTP/1.1 206 Partial Content\r\nAccept-Ranges: bytes\r\nConnection: close\r\n"
            "Content-Length: 10\r\nContent-Range: bytes 990-999/1000\r\n"
            "Content-Type: audio/x-wav\r\nLast-Modified: " +
                kLastModified + "\r\n\r\n" + content_.substr(990));
}

TEST_F(FileServerTest, MultipleRanges) {
  std::string answer = Exchange(server_, Get("/", "Range: bytes=0-2,-3\r\n"));
  size_t at = answer.find("boundary=");
  ASSERT_NE(at, std::string::npos) << answer;
  std::string b = answer.substr(at + 9, answer.find("\r\n", at) - at - 9);
  ASSERT_EQ(b.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"),
            std::string::npos);
  std::string body = "--" + b +
                     "\r\nContent-Type: audio/x-wav\r\nContent-Range: bytes 0-2/1000"
                     "\r\n\r\nabc\r\n--" +
                     b +
                     "\r\nContent-Type: audio/x-wav\r\n"
                     "Content-Range: bytes 997-999/1000\r\n\r\n" +
                     content_.substr(997) + "\r\n--" + b + "--\r\n";
  EXPECT_EQ(answer,
            "HTTP/1.1 206 Partial Content\r\nAccept-Ranges: bytes\r\n"
            "Connection: close\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\nContent-Type: multipart/byteranges; boundary=" +
                b + "\r\nLast-Modified: " + kLastModified + "\r\n\r\n" + body);
}

TEST_F(FileServerTest, ConditionalAnswers) {
  EXPECT_EQ(Exchange(server_, Get("/", "If-Modified-Since: " + kLastModified + "\r\n")),
            "HTTP/1.1 304 Not Modified\r\nConnection: close\r\nContent-Length: 1000\r\n"
            "Last-Modified: " +
                kLastModified + "\r\n\r\n");
  EXPECT_EQ(Exchange(server_, Get("/", "If-Unmodified-Since: Sat, 05 Nov 1994 08:49:37 GMT\r\n")),
            "HTTP/1.1 412 Precondition Failed\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(Exchange(server_, Get("/", "Range: bytes=5000-\r\n")),
            "HTTP/1.1 416 Range Not Satisfiable\r\nAccept-Ranges: bytes\r\nConnection: close\r\n"
            "Content-Length: 0\r\nContent-Range: bytes */1000\r\nLast-Modified: " +
                kLastModified + "\r\n\r\n");
  // A stale If-Range sends the whole file instead of the range.
  std::string stale = Exchange(
      server_, Get("/", "Range: bytes=0-1\r\nIf-Range: Sat, 05 Nov 1994 08:49:37 GMT\r\n"));
  EXPECT_TRUE(stale.starts_with("HTTP/1.1 200 OK\r\n")) << stale;
  EXPECT_TRUE(stale.ends_with(content_));
}

TEST_F(FileServerTest, MissingFileIsNotFound) {
  const std::string not_found =
      "HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Length: 19\r\n"
      "Content-Type: text/plain; charset=utf-8\r\n\r\n404 page not found\n";
  ::unlink(Path().c_str());
  EXPECT_EQ(Exchange(server_, Get("/")), not_found);
  dir_.mkdir("song.wav");
  EXPECT_EQ(Exchange(server_, Get("/")), not_found);
  ::rmdir(Path().c_str());
  dir_.write("song.wav", "back");
  EXPECT_TRUE(Exchange(server_, Get("/")).ends_with("\r\n\r\nback"));
}

TEST_F(FileServerTest, KeepsTheConnectionForMoreRequests) {
  std::string two = "GET /a HTTP/1.1\r\nHost: x\r\nRange: bytes=0-0\r\n\r\n" + Get("/b");
  std::string answer = Exchange(server_, two);
  EXPECT_EQ(answer.find("HTTP/1.1 206"), 0u) << answer;
  EXPECT_NE(answer.find("\r\n\r\naHTTP/1.1 200 OK\r\n"), std::string::npos) << answer;
}

TEST_F(FileServerTest, EmptyFile) {
  dir_.write("song.wav", "");
  std::string answer = Exchange(server_, Get("/"));
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
  EXPECT_NE(answer.find("Content-Length: 0\r\n"), std::string::npos) << answer;
  EXPECT_TRUE(answer.ends_with("\r\n\r\n"));
}

TEST_F(FileServerTest, RequestBodiesAreNeverRead) {
  // Answered at once and closed: neither a length of 100 GB nor a chunked body is waited for.
  for (std::string body_head :
       {"Content-Length: 100000000000\r\n", "Transfer-Encoding: chunked\r\n"}) {
    Exchanged got = Talk(
        server_, "POST / HTTP/1.1\r\nHost: x\r\n" + body_head + "\r\n" + std::string(5000, 'x'));
    EXPECT_TRUE(got.answer.starts_with("HTTP/1.1 200 OK\r\n")) << got.answer;
    EXPECT_NE(got.answer.find("Connection: close\r\n"), std::string::npos) << got.answer;
    EXPECT_TRUE(got.answer.ends_with(content_));
    EXPECT_TRUE(got.closed);
  }
}

TEST_F(FileServerTest, HeadsAreCapped) {
  // Header lines without end: refused once the head passes 64 KiB, and closed.
  Exchanged got = Talk(server_, "GET / HTTP/1.1\r\n", [](SocketConnection& client) {
    for (int i = 0; i < 2000 && client.Write("X-Filler: " + std::string(100, 'y') + "\r\n");)
      ++i;
  });
  EXPECT_TRUE(got.answer.starts_with("HTTP/1.1 431 Request Header Fields Too Large\r\n"))
      << got.answer.substr(0, 200);
  EXPECT_TRUE(got.closed);
}

TEST(FileServerLimits, SlowHeadIsCutOff) {
  // One byte at a time, each well within any wait for a read: the whole head has a limit.
  e2e::TempDir dir;
  dir.write("song.wav", "RIFF");
  FileServer server(dir / "song.wav", MimeTypes(), {.head = std::chrono::milliseconds(300)});
  std::atomic<bool> stop{false};
  Exchanged got = Talk(server, "GET / HTTP/1.1\r\n", [&](SocketConnection& client) {
    for (int i = 0; i < 100 && !stop && client.Write("X"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  });
  stop = true;
  EXPECT_EQ(got.answer, "");
  EXPECT_TRUE(got.closed);
}

TEST(FileServerLimits, ReaderThatStopsReadingIsDropped) {
  e2e::TempDir dir;
  dir.write("film.mkv", std::string(8 * 1024 * 1024, 'f'));
  FileServer server(dir / "film.mkv", MimeTypes(), {.stall = std::chrono::milliseconds(200)});
  int ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  SocketConnection client(ends[1]);
  ASSERT_TRUE(client.Write("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
  // The client reads nothing: once the system's buffers are full, the server gives up.
  std::thread serving([&server, fd = ends[0]] {
    SocketConnection connection(fd);
    server.ServeConnection(connection);
  });
  serving.join();
  char buffer[4096];
  size_t got = 0;
  ssize_t count = 0;
  while (client.WaitReadable(std::chrono::seconds(5)) &&
         (count = client.Read(buffer, sizeof buffer)) > 0)
    got += static_cast<size_t>(count);
  EXPECT_LT(got, 8u * 1024 * 1024);
}

TEST_F(FileServerTest, RefusedRequestsCloseTheConnection) {
  const std::string next = Get("/");
  struct Case {
    std::string request;
    std::string status_line;
  };
  for (const Case& c : std::vector<Case>{
           {"GET / HTTP/1.1\r\nNo colon here\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
           {"GET / HTTP/1.1\r\nHost: x\r\n folded\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
           {"GET / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n",
            "HTTP/1.1 400 Bad Request\r\n"},
           {"GET  / HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
           {"GET / HTTP/2.0\r\n\r\n", "HTTP/1.1 505 HTTP Version Not Supported\r\n"},
           // An error answer that says it closes the connection does close it.
           {"GET / HTTP/1.1\r\nRange: bytes=5000-\r\nConnection: close\r\n\r\n",
            "HTTP/1.1 416 Range Not Satisfiable\r\n"},
       }) {
    Exchanged got = Talk(server_, c.request + next);
    EXPECT_TRUE(got.answer.starts_with(c.status_line)) << c.request << got.answer;
    EXPECT_NE(got.answer.find("Connection: close\r\n"), std::string::npos) << c.request;
    EXPECT_EQ(got.answer.find("HTTP/1.1", 1), std::string::npos) << "answered after closing";
    EXPECT_TRUE(got.closed) << c.request;
  }
}

TEST_F(FileServerTest, RepeatedRangesAreSentOnce) {
  std::string ranges = "bytes=0-";
  for (int i = 1; i < 32; ++i)
    ranges += ",0-";
  EXPECT_EQ(Exchange(server_, Get("/", "Range: " + ranges + "\r\n")),
            "HTTP/1.1 206 Partial Content\r\nAccept-Ranges: bytes\r\nConnection: close\r\n"
            "Content-Length: 1000\r\nContent-Range: bytes 0-999/1000\r\n"
            "Content-Type: audio/x-wav\r\nLast-Modified: " +
                kLastModified + "\r\n\r\n" + content_);
}

TEST_F(FileServerTest, PipelinedRequestsAreAnsweredInTurn) {
  std::string answer = Exchange(server_,
                                "\r\nGET /a HTTP/1.0\r\nConnection: keep-alive\r\n\r\n"
                                "\nGET /b HTTP/1.1\nHost: x\n\nGET /c HTTP/1.0\n\n");
  // HTTP/1.0 is kept only when asked for, and told so; HTTP/1.1 is kept unless closed.
  EXPECT_TRUE(
      answer.starts_with("HTTP/1.1 200 OK\r\nAccept-Ranges: bytes\r\n"
                         "Connection: keep-alive\r\n"))
      << answer;
  size_t second = answer.find("HTTP/1.1 200 OK\r\nAccept-Ranges: bytes\r\nContent-Length");
  ASSERT_NE(second, std::string::npos) << answer;
  size_t third =
      answer.find("HTTP/1.1 200 OK\r\nAccept-Ranges: bytes\r\nConnection: close\r\n", second);
  EXPECT_NE(third, std::string::npos) << answer;
}

}  // namespace
}  // namespace tavo
