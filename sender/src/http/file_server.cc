// Serving one file over HTTP/1.1: reading request heads within their limits, deciding the
// answer, and sending the file's bytes with sendfile.
#include "http/file_server.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <random>
#include <utility>
#include <variant>
#include <vector>

#include "http/file_request.h"
#include "http/request_head.h"

namespace tavo {
namespace {

// After an answer to a request with a body, what is left of the body is read and dropped for
// at most this long (or this much): closing on unread bytes would make the system reset the
// connection, and the client could lose the answer.
constexpr auto kLinger = std::chrono::milliseconds(1000);
constexpr size_t kLingerBytes = 256 * 1024;

struct OpenFile {
  int fd = -1;
  ~OpenFile() {
    if (fd >= 0)
      ::close(fd);
  }
};

using Fields = std::vector<std::pair<std::string, std::string>>;

// A piece of an answer's body: literal text, or bytes of the file.
struct Piece {
  std::string text;
  int64_t file_offset = -1;  ///< -1 for a text piece.
  int64_t length = 0;
};

struct Answer {
  int status = 200;
  Fields fields;
  std::vector<Piece> body;
  std::shared_ptr<OpenFile> file;
};

std::string_view Reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 206:
      return "Partial Content";
    case 304:
      return "Not Modified";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 412:
      return "Precondition Failed";
    case 416:
      return "Range Not Satisfiable";
    case 431:
      return "Request Header Fields Too Large";
    case 503:
      return "Service Unavailable";
    case 505:
      return "HTTP Version Not Supported";
    default:
      return "Unknown";
  }
}

FileRequest Facts(const RequestHead& head) {
  return {.method = head.method,
          .if_match = head.Field("If-Match"),
          .if_none_match = head.Field("If-None-Match"),
          .if_modified_since = head.Field("If-Modified-Since"),
          .if_unmodified_since = head.Field("If-Unmodified-Since"),
          .if_range = head.Field("If-Range"),
          .range = head.Field("Range")};
}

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

Piece TextPiece(std::string text) {
  auto length = static_cast<int64_t>(text.size());
  return {std::move(text), -1, length};
}

// The body of a multipart/byteranges answer: each range with its own part headers.
std::vector<Piece> MultipartPieces(const std::vector<ByteRange>& ranges, int64_t size,
                                   const std::string& type, const std::string& boundary) {
  std::vector<Piece> pieces;
  for (const ByteRange& range : ranges) {
    pieces.push_back(TextPiece("--" + boundary + "\r\nContent-Type: " + type +
                               "\r\nContent-Range: bytes " + std::to_string(range.first) + "-" +
                               std::to_string(range.last) + "/" + std::to_string(size) +
                               "\r\n\r\n"));
    pieces.push_back({"", range.first, range.last - range.first + 1});
    pieces.push_back(TextPiece("\r\n"));
  }
  pieces.push_back(TextPiece("--" + boundary + "--\r\n"));
  return pieces;
}

// A short text answer: not found, or a request refused.
Answer TextAnswer(int status, std::string text) {
  Answer answer{.status = status};
  answer.fields = {{"Content-Type", "text/plain; charset=utf-8"}};
  answer.body.push_back(TextPiece(std::move(text)));
  return answer;
}

int64_t BodyLength(const Answer& answer) {
  int64_t length = 0;
  for (const Piece& piece : answer.body)
    length += piece.length;
  return length;
}

// What an answer's Connection field says: nothing where HTTP/1.1 keeps the connection.
enum class Keep { Close, KeepAlive, Default };

// Sends the answer; `body` false leaves the body out (HEAD), its length still announced.
bool Send(Connection& connection, Answer answer, bool body, Keep keep) {
  if (answer.status != 304)
    answer.fields.emplace_back("Content-Length", std::to_string(BodyLength(answer)));
  if (keep == Keep::Close)
    answer.fields.emplace_back("Connection", "close");
  else if (keep == Keep::KeepAlive)  // an HTTP/1.0 client would otherwise wait for the end
    answer.fields.emplace_back("Connection", "keep-alive");
  std::sort(answer.fields.begin(), answer.fields.end());
  std::string head = "HTTP/1.1 " + std::to_string(answer.status) + " ";
  head += Reason(answer.status);
  head += "\r\n";
  for (const auto& [name, value] : answer.fields)
    head += name + ": " + value + "\r\n";
  head += "\r\n";
  if (!connection.Write(head))
    return false;
  if (!body || answer.status == 304)
    return true;
  for (const Piece& piece : answer.body) {
    bool sent = piece.file_offset < 0
                    ? connection.Write(piece.text)
                    : connection.SendFile(answer.file->fd, piece.file_offset, piece.length);
    if (!sent)
      return false;
  }
  return true;
}

void Discard(Connection& connection) {
  // Told that nothing more comes, a client closes its end, and the reading ends at once.
  connection.CloseWrites();
  auto deadline = std::chrono::steady_clock::now() + kLinger;
  char buffer[16 * 1024];
  for (size_t dropped = 0; dropped < kLingerBytes;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !connection.WaitReadable(left))
      return;
    ssize_t count = connection.Read(buffer, sizeof buffer);
    if (count <= 0)
      return;
    dropped += static_cast<size_t>(count);
  }
}

}  // namespace

class FileServer::Engine {
 public:
  Engine(std::string path, MimeTypes types, ServerLimits limits)
      : path_(std::move(path)), types_(std::move(types)), limits_(limits) {}

  const ServerLimits& limits() const { return limits_; }

  void Serve(Connection& connection, Activity* activity) const {
    connection.LimitWrites(limits_.stall);
    std::string buffer;  // read and not used yet: the next request's bytes
    auto read_more = [&](std::chrono::milliseconds limit) {
      char chunk[16 * 1024];
      size_t room =
          std::min(sizeof chunk, limits_.head_bytes - std::min(limits_.head_bytes, buffer.size()));
      if (room == 0 || !connection.WaitReadable(limit))
        return false;
      ssize_t count = connection.Read(chunk, room);
      if (count <= 0)
        return false;
      buffer.append(chunk, static_cast<size_t>(count));
      return true;
    };
    for (size_t answered = 0; answered < limits_.requests; ++answered) {
      if (activity)
        activity->Idle();
      if (buffer.empty() && !read_more(limits_.idle))
        return;
      if (activity)
        activity->Busy();
      // The whole head must come within its limit, however slowly its bytes trickle in.
      auto deadline = std::chrono::steady_clock::now() + limits_.head;
      std::optional<size_t> end;
      // Each byte is searched once: a head that comes a byte at a time must not be searched
      // anew at every byte.
      size_t searched = 0;
      while (true) {
        if (size_t empty = LeadingEmptyLines(buffer); empty > 0) {
          buffer.erase(0, empty);
          searched = 0;
        }
        end = FindHeadEnd(buffer, searched);
        if (end)
          break;
        searched = buffer.size();
        if (buffer.size() >= limits_.head_bytes) {
          Refuse(connection, 431);
          return;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !read_more(left))
          return;
      }
      auto parsed = ParseRequestHead(std::string_view(buffer).substr(0, *end));
      if (const int* status = std::get_if<int>(&parsed)) {
        Refuse(connection, *status);
        return;
      }
      buffer.erase(0, *end);
      const RequestHead& head = std::get<RequestHead>(parsed);
      bool keep = head.KeepAlive() && !head.HasBody() && answered + 1 < limits_.requests;
      Keep said = !keep ? Keep::Close : head.minor_version == 0 ? Keep::KeepAlive : Keep::Default;
      if (!Send(connection, Decide(head), head.method != "HEAD", said))
        return;
      if (!keep) {
        if (head.HasBody())
          Discard(connection);
        return;
      }
    }
  }

 private:
  // A request that cannot be answered: said so, and the connection is closed after it.
  static void Refuse(Connection& connection, int status) {
    std::string text = std::to_string(status) + " " + std::string(Reason(status)) + "\n";
    if (Send(connection, TextAnswer(status, text), true, Keep::Close))
      Discard(connection);
  }

  Answer Decide(const RequestHead& request) const {
    auto file = std::make_shared<OpenFile>();
    // Not blocking: a named pipe put in the file's place must not hold the answer up.
    file->fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    int error = errno;
    struct stat status {};
    if (file->fd < 0 || ::fstat(file->fd, &status) != 0 || !S_ISREG(status.st_mode)) {
      if (file->fd < 0 && (error == EMFILE || error == ENFILE || error == ENOMEM))
        return TextAnswer(503, "503 Service Unavailable\n");
      return TextAnswer(404, "404 page not found\n");
    }
    FileFacts about{.size = status.st_size, .modified = status.st_mtim.tv_sec};
    FileAnswer decided = DecideFileAnswer(Facts(request), about);
    Answer answer{.status = decided.status, .file = file};
    if (decided.status == 412)
      return answer;
    answer.fields.emplace_back("Last-Modified", HttpDate(about.modified));
    std::string size_text = std::to_string(about.size);
    if (decided.status == 304) {
      // The length a 304 gives is that of the whole file, not of its empty body.
      answer.fields.emplace_back("Content-Length", size_text);
      return answer;
    }
    answer.fields.emplace_back("Accept-Ranges", "bytes");
    if (decided.status == 416) {
      answer.fields.emplace_back("Content-Range", "bytes */" + size_text);
      return answer;
    }
    std::string type = types_.TypeFor(path_);
    if (decided.ranges.size() > 1) {
      std::string boundary = MakeBoundary();
      answer.body = MultipartPieces(decided.ranges, about.size, type, boundary);
      type = "multipart/byteranges; boundary=" + boundary;
    } else if (decided.ranges.size() == 1) {
      const ByteRange& range = decided.ranges.front();
      answer.fields.emplace_back("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                                      std::to_string(range.last) + "/" + size_text);
      answer.body.push_back({"", range.first, range.last - range.first + 1});
    } else if (about.size > 0) {
      answer.body.push_back({"", 0, about.size});
    }
    answer.fields.emplace_back("Content-Type", type);
    return answer;
  }

  std::string path_;
  MimeTypes types_;
  ServerLimits limits_;
};

FileServer::FileServer(std::string path, MimeTypes types, ServerLimits limits)
    : engine_(std::make_shared<Engine>(std::move(path), std::move(types), limits)) {}

FileServer::~FileServer() = default;

void FileServer::ServeConnection(Connection& connection, Activity* activity) const {
  engine_->Serve(connection, activity);
}

Status FileServer::Serve(Listener& listener) const {
  ConnectionPool pool(ConnectionCapacity(engine_->limits().connections),
                      [engine = engine_](Connection& connection, Activity& activity) {
                        engine->Serve(connection, &activity);
                      });
  return pool.Run(listener);
}

}  // namespace tavo
