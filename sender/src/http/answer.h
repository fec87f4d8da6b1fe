// The answers of the file server: what a request for the one served file gets, as the bytes
// that go out.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "http/mime_types.h"
#include "http/request_head.h"

namespace tavo {

/// What an answer's Connection field says: nothing where HTTP/1.1 keeps the connection.
enum class Keep { Close, KeepAlive, Default };

/// A piece of an answer's body: literal text, or bytes of the file.
struct Piece {
  std::string text;
  int64_t file_offset = -1;  ///< -1 for a text piece.
  int64_t length = 0;
};

/// A file opened for one answer, closed when the answer is done with it.
class OpenFile {
 public:
  explicit OpenFile(int fd) : fd_(fd) {}
  ~OpenFile();
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

/// One answer as it goes out: its head, then its body pieces (none for HEAD and 304).
struct Reply {
  std::string head;
  std::vector<Piece> body;
  std::unique_ptr<OpenFile> file;  ///< What the file pieces are read from.
};

/// Answers every request with the file at one path: byte ranges, Last-Modified and the
/// conditional requests; "404 page not found" while the file is missing or unreadable.
class FileAnswerer {
 public:
  FileAnswerer(std::string path, MimeTypes types);

  /// The answer to `request`; `keep` is what its Connection field says.
  Reply Answer(const RequestHead& request, Keep keep) const;

  /// The answer that refuses a request with `status` and closes the connection.
  static Reply Refusal(int status);

 private:
  std::string path_;
  MimeTypes types_;
};

}  // namespace tavo
