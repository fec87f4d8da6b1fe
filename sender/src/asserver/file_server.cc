// Serving one file over HTTP, on top of cpp-httplib's request handling.
#include "asserver/file_server.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <httplib.h>

#include <random>
#include <thread>

#include "asserver/file_request.h"

namespace tavo {
namespace {

constexpr auto kIdleLimit = std::chrono::seconds(30);
constexpr auto kReadLimit = std::chrono::seconds(30);
constexpr size_t kRequestsPerConnection = 100;

// httplib's request machinery over one of our connections.
class ConnectionStream : public httplib::Stream {
 public:
  explicit ConnectionStream(Connection& connection) : connection_(connection) {}

  bool is_readable() const override { return connection_.WaitReadable(kReadLimit); }
  bool is_writable() const override { return true; }
  ssize_t read(char* data, size_t size) override {
    if (!connection_.WaitReadable(kReadLimit))
      return -1;
    return connection_.Read(data, size);
  }
  ssize_t write(const char* data, size_t size) override {
    return connection_.Write(std::string_view(data, size)) ? static_cast<ssize_t>(size) : -1;
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = connection_.PeerAddress();
    port = connection_.PeerPort();
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip.clear();
    port = 0;
  }
  socket_t socket() const override { return INVALID_SOCKET; }

 private:
  Connection& connection_;
};

struct OpenFile {
  int fd = -1;
  ~OpenFile() {
    if (fd >= 0)
      ::close(fd);
  }
};

std::optional<std::string> Header(const httplib::Request& request, const char* name) {
  if (!request.has_header(name))
    return std::nullopt;
  return request.get_header_value(name);
}

FileRequest Facts(const httplib::Request& request) {
  FileRequest facts;
  facts.method = request.method;
  facts.if_match = Header(request, "If-Match");
  facts.if_none_match = Header(request, "If-None-Match");
  facts.if_modified_since = Header(request, "If-Modified-Since");
  facts.if_unmodified_since = Header(request, "If-Unmodified-Since");
  facts.if_range = Header(request, "If-Range");
  facts.range = Header(request, "Range");
  return facts;
}

// A piece of an answer's body: literal text, or bytes of the file.
struct Piece {
  std::string text;
  int64_t file_offset = -1;  ///< -1 for a text piece.
  int64_t length = 0;
};

std::string MakeBoundary() {
  static constexpr char kAlphabet[] =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::random_device random;
  std::uniform_int_distribution<size_t> pick(0, sizeof kAlphabet - 2);
  std::string boundary;
  for (int i = 0; i < 24; ++i)
    boundary += kAlphabet[pick(random)];
  return boundary;
}

// The body of a multipart/byteranges answer: each range with its own part headers.
std::vector<Piece> MultipartPieces(const std::vector<ByteRange>& ranges, int64_t size,
                                   const std::string& type, const std::string& boundary) {
  std::vector<Piece> pieces;
  for (const ByteRange& range : ranges) {
    std::string head = "--" + boundary + "\r\nContent-Type: " + type + "\r\nContent-Range: bytes " +
                       std::to_string(range.first) + "-" + std::to_string(range.last) + "/" +
                       std::to_string(size) + "\r\n\r\n";
    pieces.push_back({head, -1, static_cast<int64_t>(head.size())});
    pieces.push_back({"", range.first, range.last - range.first + 1});
    pieces.push_back({"\r\n", -1, 2});
  }
  std::string tail = "--" + boundary + "--\r\n";
  pieces.push_back({tail, -1, static_cast<int64_t>(tail.size())});
  return pieces;
}

// Writes the body bytes from `offset` on (at most `length`, at least one when any are left).
bool WritePieces(const std::vector<Piece>& pieces, int fd, size_t offset, size_t length,
                 httplib::DataSink& sink) {
  auto at = static_cast<int64_t>(offset);
  for (const Piece& piece : pieces) {
    if (at >= piece.length) {
      at -= piece.length;
      continue;
    }
    auto count =
        static_cast<size_t>(std::min<int64_t>(piece.length - at, static_cast<int64_t>(length)));
    if (piece.file_offset < 0)
      return sink.write(piece.text.data() + at, count);
    char buffer[64 * 1024];
    ssize_t got = ::pread(fd, buffer, std::min(count, sizeof buffer),
                          static_cast<off_t>(piece.file_offset + at));
    // A file that shrank while it was sent ends the answer: its length was promised.
    return got > 0 && sink.write(buffer, static_cast<size_t>(got));
  }
  return false;
}

}  // namespace

class FileServer::Engine : public httplib::Server {
 public:
  Engine(std::string path, MimeTypes types) : path_(std::move(path)), types_(std::move(types)) {
    auto handler = [this](const httplib::Request& request, httplib::Response& response) {
      Answer(request, response);
    };
    Get(".*", handler);
    Post(".*", handler);
    Put(".*", handler);
    Patch(".*", handler);
    Delete(".*", handler);
    Options(".*", handler);
    set_keep_alive_max_count(kRequestsPerConnection);
    set_keep_alive_timeout(std::chrono::seconds(kIdleLimit).count());
    // httplib takes an invalid listening socket for "shutting down" and then cuts bodies
    // short; connections are handed in from outside here, so mark the server as running.
    svr_sock_ = 0;
  }

  void Serve(Connection& connection) {
    ConnectionStream stream(connection);
    // Ranges are answered by Answer itself: httplib's own multipart answers miscount the
    // total length when the body comes from a provider.
    auto own_ranges = [](httplib::Request& request) { request.ranges.clear(); };
    for (size_t left = kRequestsPerConnection; left > 0; --left) {
      if (!connection.WaitReadable(kIdleLimit))
        return;
      bool closed = false;
      if (!process_request(stream, left == 1, closed, own_ranges) || closed)
        return;
    }
  }

 private:
  void Answer(const httplib::Request& request, httplib::Response& response) const {
    auto file = std::make_shared<OpenFile>();
    file->fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (file->fd < 0 || ::fstat(file->fd, &status) != 0 || !S_ISREG(status.st_mode)) {
      response.status = 404;
      response.set_content("404 page not found\n", "text/plain; charset=utf-8");
      return;
    }
    FileFacts about{.size = status.st_size, .modified = status.st_mtim.tv_sec};
    FileAnswer answer = DecideFileAnswer(Facts(request), about);
    response.status = answer.status;
    if (answer.status == 412)
      return;
    response.set_header("Last-Modified", HttpDate(about.modified));
    std::string size_text = std::to_string(about.size);
    if (answer.status == 304) {
      // Left alone, httplib would announce an empty body, which a 304 must not: its length
      // is that of the whole file.
      response.set_header("Content-Length", size_text);
      return;
    }
    response.set_header("Accept-Ranges", "bytes");
    if (answer.status == 416) {
      response.set_header("Content-Range", "bytes */" + size_text);
      return;
    }
    std::string type = types_.TypeFor(path_);
    std::vector<Piece> pieces;
    if (answer.ranges.size() > 1) {
      std::string boundary = MakeBoundary();
      pieces = MultipartPieces(answer.ranges, about.size, type, boundary);
      type = "multipart/byteranges; boundary=" + boundary;
    } else if (answer.ranges.size() == 1) {
      const ByteRange& range = answer.ranges.front();
      response.set_header("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                               std::to_string(range.last) + "/" + size_text);
      pieces.push_back({"", range.first, range.last - range.first + 1});
    } else {
      pieces.push_back({"", 0, about.size});
    }
    int64_t length = 0;
    for (const Piece& piece : pieces)
      length += piece.length;
    if (length == 0) {
      response.set_content("", type);
      return;
    }
    response.set_content_provider(
        static_cast<size_t>(length), type,
        [file, pieces = std::move(pieces)](size_t offset, size_t count, httplib::DataSink& sink) {
          return WritePieces(pieces, file->fd, offset, count, sink);
        });
  }

  std::string path_;
  MimeTypes types_;
};

FileServer::FileServer(std::string path, MimeTypes types)
    : engine_(std::make_shared<Engine>(std::move(path), std::move(types))) {}

FileServer::~FileServer() = default;

void FileServer::ServeConnection(Connection& connection) const {
  engine_->Serve(connection);
}

Status FileServer::Serve(Listener& listener) const {
  while (true) {
    auto connection = listener.Accept();
    if (!connection)
      return Error{connection.error()};
    std::thread([engine = engine_, accepted = std::move(connection).value()] {
      engine->Serve(*accepted);
    }).detach();
  }
}

}  // namespace tavo
