// Deciding an answer for the served file and writing out its head.
#include "http/answer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <utility>

#include "http/file_request.h"

namespace tavo {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// An answer before its head is written out.
struct Answer {
  int status = 200;
  Fields fields;
  std::vector<Piece> body;
  std::unique_ptr<OpenFile> file;
};

// A status without a case here goes out as "Unknown", so a newly used status needs its own entry.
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
  // Both bounds are inclusive and sizeof counts the terminating null: 63 - 2 = 61 is the index of
  // the last letter.
  std::uniform_int_distribution<size_t> pick(0, sizeof kAlphabet - 2);
  std::string boundary;
  for (int i = 0; i < 24; ++i)
    boundary += kAlphabet[pick(random)];
  return boundary;
}

Piece TextPiece(std::string text) {
  // Taken before the move, which may leave the text empty.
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
    // Both ends of a range are inclusive: first 0 and last 99 are 100 bytes, hence the + 1.
    pieces.push_back({"", range.first, range.last - range.first + 1});
    // Ends the part's data, so that the next boundary starts on a line of its own.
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

// Counts the text pieces too, so a multipart answer's length includes its boundaries and part
// headers.
int64_t BodyLength(const Answer& answer) {
  int64_t length = 0;
  for (const Piece& piece : answer.body)
    length += piece.length;
  return length;
}

// The answer as it goes out; `body` false leaves the body out (HEAD), its length still
// announced.
Reply Written(Answer answer, bool body, Keep keep) {
  // A 304 brings its own Content-Length from the caller; the sum here would add a second one of 0.
  if (answer.status != 304)
    answer.fields.emplace_back("Content-Length", std::to_string(BodyLength(answer)));
  if (keep == Keep::Close)
    answer.fields.emplace_back("Connection", "close");
  else if (keep == Keep::KeepAlive)  // an HTTP/1.0 client would otherwise wait for the end
    answer.fields.emplace_back("Connection", "keep-alive");
  // Fields go out in the order of their names, whatever order they were added in.
  std::sort(answer.fields.begin(), answer.fields.end());
  Reply reply;
  reply.head = "HTTP/1.1 " + std::to_string(answer.status) + " ";
  reply.head += Reason(answer.status);
  reply.head += "\r\n";
  for (const auto& [name, value] : answer.fields)
    reply.head += name + ": " + value + "\r\n";
  reply.head += "\r\n";
  // For HEAD and 304 the pieces and the file stay in the local answer, so the file is closed on
  // return. The length above was already taken from the full body.
  if (body && answer.status != 304) {
    reply.body = std::move(answer.body);
    reply.file = std::move(answer.file);
  }
  return reply;
}

}  // namespace

OpenFile::~OpenFile() {
  // A failed open is held as a negative descriptor, and there is nothing to close then.
  if (fd_ >= 0)
    ::close(fd_);
}

FileAnswerer::FileAnswerer(std::string path, MimeTypes types)
    : path_(std::move(path)), types_(std::move(types)) {}

// Only a status is known here, not the request's method, so the text body is always sent.
Reply FileAnswerer::Refusal(int status) {
  std::string text = std::to_string(status) + " " + std::string(Reason(status)) + "\n";
  return Written(TextAnswer(status, text), true, Keep::Close);
}

Reply FileAnswerer::Answer(const RequestHead& request, Keep keep) const {
  const bool body = request.method != "HEAD";
  // Not blocking: a named pipe put in the file's place must not hold the answer up.
  auto file = std::make_unique<OpenFile>(::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  // Copied before fstat can overwrite it; it is read only when the open failed.
  int error = errno;
  struct stat status {};
  // The checks use the open descriptor, not the path, so the size, the date and the bytes sent
  // belong to the same file even if the path is replaced meanwhile. Directories, pipes and devices
  // end in the 404.
  if (file->fd() < 0 || ::fstat(file->fd(), &status) != 0 || !S_ISREG(status.st_mode)) {
    // Running out of descriptors or memory says nothing about the file, so the client gets a 503
    // and not a 404.
    if (file->fd() < 0 && (error == EMFILE || error == ENFILE || error == ENOMEM))
      return Written(TextAnswer(503, "503 Service Unavailable\n"), body, keep);
    return Written(TextAnswer(404, "404 page not found\n"), body, keep);
  }
  // Whole seconds only, as HTTP dates carry nothing finer.
  FileFacts about{.size = status.st_size, .modified = status.st_mtim.tv_sec};
  FileAnswer decided = DecideFileAnswer(Facts(request), about);
  // Inside this method a plain Answer names the method itself, so the type needs its namespace.
  tavo::Answer answer{.status = decided.status};
  if (decided.status == 412)
    return Written(std::move(answer), body, keep);
  answer.fields.emplace_back("Last-Modified", HttpDate(about.modified));
  std::string size_text = std::to_string(about.size);
  if (decided.status == 304) {
    // The length a 304 gives is that of the whole file, not of its empty body.
    answer.fields.emplace_back("Content-Length", size_text);
    return Written(std::move(answer), body, keep);
  }
  answer.fields.emplace_back("Accept-Ranges", "bytes");
  if (decided.status == 416) {
    answer.fields.emplace_back("Content-Range", "bytes */" + size_text);
    return Written(std::move(answer), body, keep);
  }
  std::string type = types_.TypeFor(path_);
  if (decided.ranges.size() > 1) {
    std::string boundary = MakeBoundary();
    // The parts take the file's own type; only afterwards is type replaced by the multipart one
    // for the head.
    answer.body = MultipartPieces(decided.ranges, about.size, type, boundary);
    type = "multipart/byteranges; boundary=" + boundary;
  } else if (decided.ranges.size() == 1) {
    const ByteRange& range = decided.ranges.front();
    answer.fields.emplace_back("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                                    std::to_string(range.last) + "/" + size_text);
    answer.body.push_back({"", range.first, range.last - range.first + 1});
  } else if (about.size > 0) {
    // An empty file skips this and has no pieces, which gives a Content-Length of 0.
    answer.body.push_back({"", 0, about.size});
  }
  answer.fields.emplace_back("Content-Type", type);
  // Handed over only now that file pieces may need it; on the earlier returns the local pointer
  // closes the file.
  answer.file = std::move(file);
  return Written(std::move(answer), body, keep);
}

}  // namespace tavo
