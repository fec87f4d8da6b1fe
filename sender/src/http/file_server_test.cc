#include "http/file_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "e2e/e2e.h"
#include "http/file_request.h"
#include "support/pair_listener.h"

namespace tavo {
namespace {

constexpr std::time_t kModified = 784111777;
const std::string kLastModified = "Sun, 06 Nov 1994 08:49:37 GMT";

// A server serving a PairListener on a task of its own, for as long as this lives.
class Serving {
 public:
  explicit Serving(const FileServer& server)
      : task_([this, &server] { ended_ = server.Serve(listener_).error(); }) {}
  ~Serving() {
    listener_.Stop();
    task_.join();
  }
  std::unique_ptr<SocketConnection> Connect() { return listener_.Connect(); }
  // Why serving ended, once it has.
  const std::string& ended() const { return ended_; }

 private:
  testing::PairListener listener_;
  std::string ended_;
  std::thread task_;
};

// Whether the server has closed its end of `client`, told without reading: waits up to
// `limit` for the hang-up.
bool HungUp(SocketConnection& client, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  pollfd entry{client.Descriptor(), 0, 0};
  return ::poll(&entry, 1, static_cast<int>(limit.count())) == 1 && (entry.revents & POLLHUP);
}

// Reads what comes on `client` until the server closes it, it has sent `limit` bytes or it
// stays silent for 10 s.
std::string ReadAnswer(SocketConnection& client, size_t limit = std::string::npos,
                       bool* closed = nullptr) {
  std::string got;
  char buffer[65536];
  while (got.size() < limit && client.WaitReadable(std::chrono::seconds(10))) {
    ssize_t count = client.Read(buffer, std::min(sizeof buffer, limit - got.size()));
    if (count <= 0) {
      if (closed)
        *closed = true;
      break;
    }
    got.append(buffer, static_cast<size_t>(count));
  }
  return got;
}

// What the server answered to requests sent over a connection, and whether it closed the
// connection after (rather than leave it waiting for more).
struct Exchanged {
  std::string answer;
  bool closed = false;
};

// Sends `requests` (then, when given, `more` on a task of its own, which may block while the
// server reads nothing) and reads the answers until the server closes the connection or stays
// silent for 10 s.
Exchanged Talk(const FileServer& server, const std::string& requests,
               std::function<void(SocketConnection&)> more = {}) {
  Serving serving(server);
  std::unique_ptr<SocketConnection> client = serving.Connect();
  EXPECT_TRUE(client->Write(requests));
  std::thread sending;
  if (more)
    sending = std::thread([&] { more(*client); });
  Exchanged got;
  got.answer = ReadAnswer(*client, std::string::npos, &got.closed);
  client->Shutdown();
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

TEST(FileServerLimits, IdleConnectionIsClosed) {
  // Waiting for a request is bounded too: before the first one, and between two.
  e2e::TempDir dir;
  dir.write("song.wav", "RIFF");
  FileServer server(dir / "song.wav", MimeTypes(), {.idle = std::chrono::milliseconds(200)});
  for (const std::string& sent : {std::string(), std::string("GET / HTTP/1.1\r\n\r\n")}) {
    Serving serving(server);
    auto client = serving.Connect();
    ASSERT_TRUE(client->Write(sent));
    EXPECT_TRUE(HungUp(*client)) << sent;
    bool closed = false;
    std::string answer = ReadAnswer(*client, std::string::npos, &closed);
    EXPECT_EQ(answer.empty(), sent.empty()) << answer;
    EXPECT_TRUE(closed);
  }
}

TEST(FileServerLimits, ReaderThatStopsReadingIsDropped) {
  e2e::TempDir dir;
  dir.write("film.mkv", std::string(8 * 1024 * 1024, 'f'));
  FileServer server(dir / "film.mkv", MimeTypes(), {.stall = std::chrono::milliseconds(200)});
  Serving serving(server);
  auto client = serving.Connect();
  ASSERT_TRUE(client->Write("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
  // The client reads nothing: once the system's buffers are full, the server gives up.
  EXPECT_TRUE(HungUp(*client));
  EXPECT_LT(ReadAnswer(*client).size(), 8u * 1024 * 1024);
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

// The answer to "Range: bytes=0-99" of `content`, served as song.wav with kModified.
std::string RangeAnswer(const std::string& content) {
  return "HTTP/1.1 206 Partial Content\r\nAccept-Ranges: bytes\r\nConnection: close\r\n"
         "Content-Length: 100\r\nContent-Range: bytes 0-99/" +
         std::to_string(content.size()) +
         "\r\nContent-Type: audio/x-wav\r\nLast-Modified: " + kLastModified + "\r\n\r\n" +
         content.substr(0, 100);
}

// A normal client's range request on a new connection, and the answer it gets: while others
// hold the server, it must still come at once, well before any of the server's limits ends
// them.
std::string NormalRangeGet(Serving& serving) {
  auto client = serving.Connect();
  if (!client->Write(Get("/", "Range: bytes=0-99\r\n")))
    return "(cannot send)";
  return ReadAnswer(*client);
}

// Connections that send the first byte of a head and nothing more, each opened again as soon
// as the server closes it, on a task of their own until this goes away.
class SlowHeads {
 public:
  SlowHeads(Serving& serving, size_t count) : serving_(serving) {
    for (size_t i = 0; i < count; ++i)
      clients_.push_back(Open());
    task_ = std::thread([this] { Reconnect(); });
  }
  ~SlowHeads() {
    stop_ = true;
    task_.join();
  }
  size_t reconnected() const { return reconnected_; }

 private:
  std::unique_ptr<SocketConnection> Open() {
    auto client = serving_.Connect();
    client->Write("G");
    return client;
  }
  void Reconnect() {
    while (!stop_) {
      std::vector<pollfd> watched;
      for (auto& client : clients_)
        watched.push_back({client->Descriptor(), 0, 0});
      if (::poll(watched.data(), watched.size(), 50) <= 0)
        continue;
      for (size_t i = 0; i < watched.size(); ++i) {
        if (watched[i].revents & (POLLHUP | POLLERR)) {
          clients_[i] = Open();
          ++reconnected_;
        }
      }
    }
  }

  Serving& serving_;
  std::vector<std::unique_ptr<SocketConnection>> clients_;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> reconnected_{0};
  std::thread task_;
};

TEST_F(FileServerTest, SlowHeadsHoldNoOneUp) {
  // Three times as many as may be open, each holding a head begun: a long head limit would
  // let none of them go for a minute.
  FileServer server(Path(), MimeTypes::Parse("audio/x-wav wav\n"),
                    {.connections = 16, .head = std::chrono::seconds(60)});
  Serving serving(server);
  SlowHeads heads(serving, 48);
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(NormalRangeGet(serving), RangeAnswer(content_)) << i;
  // They were closed to make room, and came back.
  EXPECT_TRUE(e2e::wait_until([&] { return heads.reconnected() > 0; }));
}

TEST(FileServerClients, SlowReadersHoldNoOneUp) {
  // More downloads that read nothing than the server could once serve at a time, of a file
  // larger than the system's buffers: each answer waits for its reader.
  e2e::TempDir dir;
  std::string content;
  for (int i = 0; i < 1024 * 1024; ++i)
    content += static_cast<char>(i * 7 % 251);
  dir.write("song.wav", content);
  dir.set_times("song.wav", kModified);
  FileServer server(dir / "song.wav", MimeTypes::Parse("audio/x-wav wav\n"));
  Serving serving(server);
  std::vector<std::unique_ptr<SocketConnection>> readers;
  for (int i = 0; i < 70; ++i) {
    readers.push_back(serving.Connect());
    ASSERT_TRUE(readers.back()->Write(Get("/")));
  }
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(NormalRangeGet(serving), RangeAnswer(content)) << i;
  // The slow downloads still arrive whole.
  const std::string whole =
      "HTTP/1.1 200 OK\r\nAccept-Ranges: bytes\r\nConnection: close\r\n"
      "Content-Length: 1048576\r\nContent-Type: audio/x-wav\r\n"
      "Last-Modified: " +
      kLastModified + "\r\n\r\n" + content;
  for (size_t i = 0; i < readers.size(); ++i) {
    bool closed = false;
    EXPECT_TRUE(ReadAnswer(*readers[i], std::string::npos, &closed) == whole) << i;
    EXPECT_TRUE(closed) << i;
  }
}

TEST(FileServerClients, NewConnectionClosesTheOneThatWaitsLongest) {
  e2e::TempDir dir;
  dir.write("film.mkv", std::string(8 * 1024 * 1024, 'f'));
  // What each of the connections that fill the server does, and which one goes when one
  // more comes.
  enum Kind { kIdle, kHead, kDownload };
  struct Case {
    std::vector<Kind> open;
    size_t closed;
  };
  for (const Case& c : std::vector<Case>{
           {{kIdle, kIdle, kIdle}, 0},
           // One waiting for a request or for the rest of its head goes before a download.
           {{kDownload, kIdle, kIdle}, 1},
           {{kDownload, kHead, kDownload}, 1},
           // A begun head before one that has sent nothing, and among each the one that has
           // waited longest: an idle one since it came, a head since its first byte.
           {{kHead, kIdle, kIdle}, 0},
           {{kIdle, kHead, kDownload}, 1},
           {{kIdle, kHead, kHead}, 1},
           {{kIdle, kIdle, kDownload}, 0},
       }) {
    FileServer server(dir / "film.mkv", MimeTypes(), {.connections = 3});
    Serving serving(server);
    std::vector<std::unique_ptr<SocketConnection>> clients;
    for (Kind kind : c.open) {
      clients.push_back(serving.Connect());
      if (kind == kHead)
        clients.back()->Write("GET / HT");
      if (kind == kDownload)
        clients.back()->Write(Get("/"));
    }
    auto fresh = serving.Connect();
    fresh->Write(Get("/", "Range: bytes=0-2\r\n"));
    EXPECT_TRUE(ReadAnswer(*fresh).ends_with("\r\n\r\nfff")) << c.closed;
    for (size_t i = 0; i < clients.size(); ++i) {
      EXPECT_EQ(HungUp(*clients[i], std::chrono::milliseconds(i == c.closed ? 10'000 : 0)),
                i == c.closed)
          << "case " << c.closed << ", connection " << i;
    }
  }
}

}  // namespace
}  // namespace tavo
