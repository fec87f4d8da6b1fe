#include "asserver/file_server.h"

#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "asserver/file_request.h"
#include "e2e/e2e.h"

namespace tavo {
namespace {

// The same instant as kLastModified, in seconds since the epoch; the two must change together.
constexpr std::time_t kModified = 784111777;
const std::string kLastModified = "Sun, 06 Nov 1994 08:49:37 GMT";

// Sends raw requests over a socket pair to a server task and returns everything it answered
// until it closed the connection.
std::string Exchange(const FileServer& server, const std::string& requests) {
  int ends[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  std::thread serving([&server, fd = ends[0]] {
    SocketConnection connection(fd);
    server.ServeConnection(connection);
  });
  SocketConnection client(ends[1]);
  EXPECT_TRUE(client.Write(requests));
  std::string answer;
  char buffer[4096];
  while (client.WaitReadable(std::chrono::seconds(10))) {
    ssize_t count = client.Read(buffer, sizeof buffer);
    if (count <= 0)
      break;
    answer.append(buffer, static_cast<size_t>(count));
  }
  serving.join();
  return answer;
}

// Each field in `headers` must bring its own CRLF, since the text is pasted in as it stands. The
// closing field spares Talk its 10 s wait after the last answer.
std::string Get(const std::string& path, const std::string& headers = "",
                const std::string& method = "GET") {
  return method + " " + path + " HTTP/1.1\r\nHost: x\r\n" + headers + "Connection: close\r\n\r\n";
}

class FileServerTest : public ::testing::Test {
 protected:
  FileServerTest() {
    // The letters repeat every 26 bytes, so a wrong offset shows: byte 990 is 'c' (990 = 38 * 26 +
    // 2) and byte 997 is 'j'.
    std::string content;
    for (int i = 0; i < 1000; ++i)
      content += static_cast<char>('a' + i % 26);
    content_ = content;
    dir_.write("song.wav", content);
    // Set after the write, which would itself move the modification time.
    dir_.set_times("song.wav", kModified);
  }
  std::string Path() const { return dir_ / "song.wav"; }

  e2e::TempDir dir_;
  std::string content_;
  // Declared after dir_, whose path it needs. The file does not exist yet at this point, which is
  // fine because the server opens it anew for each request.
  FileServer server_{dir_ / "song.wav", MimeTypes::Parse("audio/x-wav wav\n")};
};

TEST_F(FileServerTest, WholeFileForAnyPathAndMethod) {
  // The fields stand in alphabetical order because Send sorts them, so the whole head can be
  // compared as one string.
  const std::string head =
      "HTTP/1.1 200 OK\r\nAccept-Ranges: bytes\r\nConnection: close\r\nContent-Length: 1000\r\n"
      "Content-Type: audio/x-wav\r\nLast-Modified: " +
      kLastModified + "\r\n\r\n";
  EXPECT_EQ(Exchange(server_, Get("/song.wav")), head + content_);
  EXPECT_EQ(Exchange(server_, Get("/")), head + content_);
  EXPECT_EQ(Exchange(server_, Get("/other/file.mkv?x=1")), head + content_);
  // HEAD still announces 1000 bytes but sends none of them.
  EXPECT_EQ(Exchange(server_, Get("/", "", "HEAD")), head);
  EXPECT_EQ(Exchange(server_, Get("/", "Content-Length: 2\r\n", "POST") + "ab"), head + content_);
}

TEST_F(FileServerTest, SingleRange) {
  // The end is cut to the last byte: 990-5000 becomes 990-999, 10 bytes.
  EXPECT_EQ(Exchange(server_, Get("/", "Range: bytes=990-5000\r\n")),
            "HTTP/1.1 206 Partial Content\r\nAccept-Ranges: bytes\r\nConnection: close\r\n"
            "Content-Length: 10\r\nContent-Range: bytes 990-999/1000\r\n"
            "Content-Type: audio/x-wav\r\nLast-Modified: " +
                kLastModified + "\r\n\r\n" + content_.substr(990));
}

TEST_F(FileServerTest, MultipleRanges) {
  // The suffix range -3 means the last three bytes, 997-999 of 1000.
  std::string answer = Exchange(server_, Get("/", "Range: bytes=0-2,-3\r\n"));
  size_t at = answer.find("boundary=");
  ASSERT_NE(at, std::string::npos) << answer;
  // The boundary is random, so it is taken from the answer: 9 is the length of "boundary=", and
  // the value runs to the end of its line.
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
  // The length here is the file's, set by Decide; Send adds none of its own to a 304.
  EXPECT_EQ(Exchange(server_, Get("/", "If-Modified-Since: " + kLastModified + "\r\n")),
            "HTTP/1.1 304 Not Modified\r\nConnection: close\r\nContent-Length: 1000\r\n"
            "Last-Modified: " +
                kLastModified + "\r\n\r\n");
  // A 412 is returned before Last-Modified is added, so only the fields from Send appear.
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
  // Here the open fails.
  EXPECT_EQ(Exchange(server_, Get("/")), not_found);
  // A directory can be opened for reading, so this case reaches the check for a regular file.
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
  // The one-byte body "a" is followed directly by the next status line, so nothing extra was sent
  // between the answers.
  EXPECT_NE(answer.find("\r\n\r\naHTTP/1.1 200 OK\r\n"), std::string::npos) << answer;
}

TEST_F(FileServerTest, EmptyFile) {
  dir_.write("song.wav", "");
  std::string answer = Exchange(server_, Get("/"));
  // An empty file gets no body piece at all, yet the answer is still a 200 with a length of 0.
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
  EXPECT_NE(answer.find("Content-Length: 0\r\n"), std::string::npos) << answer;
  EXPECT_TRUE(answer.ends_with("\r\n\r\n"));
}

}  // namespace
}  // namespace tavo
