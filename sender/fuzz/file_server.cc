// The file server's handling of a connection as a whole: a client's bytes in, the answers'
// bytes out, through the Exchange that the server keeps for every accepted TCP connection
// and every tunnelled channel, driven here as the server's loops drive it.
//
// Input: the first byte picks the served file (missing, or one of a few sizes) and, by its
// high bit, the server's own limits instead of small ones that short inputs can reach; the
// rest is what the client sends.
//
// Expected: the output is a sequence of answers, each a status line, fields and a body of its
// Content-Length (or none, for HEAD and 304); no more answers than requests allowed, nothing
// after one that says "Connection: close". A 200 carries the file, a 206 ranges that lie
// inside the file, in order and apart, each with the file's bytes; no answer is larger than
// the file and its part headers. The answers are the same however the bytes are cut into
// reads.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz.h"
#include "http/answer.h"
#include "http/exchange.h"
#include "http/file_request.h"
#include "http/mime_types.h"

namespace {

using tavo::Exchange;

struct Answer {
  std::string head;
  std::string body;
};

// What the exchange answers to `input` given `piece` bytes at a time, as the server would
// send it: each head apart from the body bytes that follow it.
std::vector<Answer> Converse(const tavo::FileAnswerer& answerer, const tavo::ServerLimits& limits,
                             std::string_view input, size_t piece) {
  Exchange exchange(answerer, limits);
  std::vector<Answer> answers;
  bool lingered = false;
  while (exchange.phase() != Exchange::Phase::Closed) {
    if (exchange.phase() == Exchange::Phase::Linger)
      lingered = true;
    if (exchange.phase() != Exchange::Phase::Sending) {
      size_t room = exchange.Room();
      FUZZ_CHECK(room > 0, "a reading phase that takes nothing");
      if (input.empty()) {
        exchange.ReceivedEnd();
        continue;
      }
      size_t count = std::min({room, piece, input.size()});
      exchange.Received(input.substr(0, count));
      input.remove_prefix(count);
      continue;
    }
    FUZZ_CHECK(!lingered, "an answer after the writes were closed");
    Exchange::Output out = exchange.Next();
    if (out.fd < 0) {
      FUZZ_CHECK(!out.text.empty(), "nothing to send while sending");
      // A body never begins like a status line: the texts of the bodies begin with a digit,
      // a dash or a line end.
      if (out.text.starts_with("HTTP/1.1 ")) {
        answers.push_back({std::string(out.text), {}});
      } else {
        FUZZ_CHECK(!answers.empty(), "body bytes before any answer's head");
        answers.back().body += out.text;
      }
      exchange.Sent(out.text.size());
      continue;
    }
    FUZZ_CHECK(out.offset >= 0 && out.length > 0,
               std::to_string(out.offset) + " " + std::to_string(out.length));
    FUZZ_CHECK(!answers.empty(), "file bytes before any answer's head");
    std::string bytes(static_cast<size_t>(out.length), '\0');
    if (::pread(out.fd, bytes.data(), bytes.size(), out.offset) != out.length) {
      exchange.Close();
      continue;
    }
    answers.back().body += bytes;
    exchange.Sent(bytes.size());
  }
  return answers;
}

constexpr std::time_t kModified = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
constexpr size_t kFileSizes[] = {0, 1, 100, 3000};

std::string FileBytes(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
  return bytes;
}

// The served files, made once in a directory of their own that goes away at exit.
struct Files {
  std::filesystem::path directory;
  std::vector<std::string> paths;  // the first is missing

  Files() {
    char name[] = "/tmp/tavo-fuzz-XXXXXX";
    FUZZ_CHECK(::mkdtemp(name) != nullptr);
    directory = name;
    paths.push_back((directory / "missing.mp4").string());
    for (size_t size : kFileSizes) {
      std::string path = (directory / ("file" + std::to_string(size) + ".mp4")).string();
      int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      FUZZ_CHECK(fd >= 0);
      std::string bytes = FileBytes(size);
      FUZZ_CHECK(::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
      timespec times[2] = {{kModified, 0}, {kModified, 0}};
      FUZZ_CHECK(::futimens(fd, times) == 0);
      ::close(fd);
      paths.push_back(path);
    }
  }
  ~Files() {
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
  }
};

const Files& TheFiles() {
  static const Files files;
  return files;
}

constexpr tavo::ServerLimits kSmallLimits{.connections = 1,
                                          .idle = std::chrono::milliseconds(1000),
                                          .head = std::chrono::milliseconds(1000),
                                          .stall = std::chrono::milliseconds(1000),
                                          .head_bytes = 600,
                                          .requests = 6};

// Room for a part's own lines: boundary, type, range, blank line and the break after it.
constexpr size_t kPartHeaders = 160;

struct Head {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> fields;

  std::optional<std::string> Field(std::string_view name) const {
    std::optional<std::string> found;
    for (const auto& [field, value] : fields) {
      if (field == name) {
        FUZZ_CHECK(!found, "two " + std::string(name) + " fields");
        found = value;
      }
    }
    return found;
  }
};

Head ParseHead(std::string_view text) {
  FUZZ_CHECK(text.ends_with("\r\n\r\n"), fuzz::printable(text));
  text.remove_suffix(2);
  Head head;
  size_t end = text.find("\r\n");
  std::string_view line = text.substr(0, end);
  FUZZ_CHECK(line.size() > 13 && line[12] == ' ', fuzz::printable(line));
  head.status = std::stoi(std::string(line.substr(9, 3)));
  text.remove_prefix(end + 2);
  while (!text.empty()) {
    end = text.find("\r\n");
    line = text.substr(0, end);
    size_t colon = line.find(": ");
    FUZZ_CHECK(colon != std::string_view::npos, fuzz::printable(line));
    head.fields.emplace_back(line.substr(0, colon), line.substr(colon + 2));
    text.remove_prefix(end + 2);
  }
  return head;
}

// "bytes FIRST-LAST/SIZE", checked to lie inside the file.
tavo::ByteRange ParseContentRange(std::string_view text, size_t size) {
  const std::string suffix = "/" + std::to_string(size);
  FUZZ_CHECK(text.starts_with("bytes ") && text.ends_with(suffix), std::string(text));
  std::string_view range = text.substr(6, text.size() - 6 - suffix.size());
  size_t dash = range.find('-');
  FUZZ_CHECK(dash != std::string_view::npos, std::string(text));
  tavo::ByteRange parsed{std::stoll(std::string(range.substr(0, dash))),
                         std::stoll(std::string(range.substr(dash + 1)))};
  FUZZ_CHECK(
      parsed.first >= 0 && parsed.first <= parsed.last && parsed.last < static_cast<int64_t>(size),
      std::string(text));
  return parsed;
}

std::string_view Slice(const std::string& file, const tavo::ByteRange& range) {
  return std::string_view(file).substr(static_cast<size_t>(range.first),
                                       static_cast<size_t>(range.last - range.first + 1));
}

// The parts of a multipart/byteranges body, checked against the file.
void CheckParts(std::string_view body, const std::string& boundary, const std::string& file) {
  const std::string delimiter = "--" + boundary + "\r\n";
  int64_t previous_last = -2;
  size_t parts = 0;
  while (!body.starts_with("--" + boundary + "--\r\n")) {
    FUZZ_CHECK(body.starts_with(delimiter), fuzz::printable(body.substr(0, 80)));
    body.remove_prefix(delimiter.size());
    size_t end = body.find("\r\n\r\n");
    FUZZ_CHECK(end != std::string_view::npos);
    std::string_view lines = body.substr(0, end);
    body.remove_prefix(end + 4);
    FUZZ_CHECK(lines.starts_with("Content-Type: video/mp4\r\nContent-Range: "),
               fuzz::printable(lines));
    tavo::ByteRange range = ParseContentRange(lines.substr(lines.find("bytes ")), file.size());
    // In the file's order, neither overlapping nor touching: the ranges were merged.
    FUZZ_CHECK(range.first > previous_last + 1, "parts out of order or touching");
    previous_last = range.last;
    std::string_view bytes = Slice(file, range);
    FUZZ_CHECK(body.starts_with(bytes), "a part's bytes are not the file's");
    body.remove_prefix(bytes.size());
    FUZZ_CHECK(body.starts_with("\r\n"));
    body.remove_prefix(2);
    ++parts;
  }
  FUZZ_CHECK(body.size() == boundary.size() + 6, "bytes after the closing delimiter");
  FUZZ_CHECK(parts >= 2 && parts <= tavo::kMaxRanges, std::to_string(parts) + " parts");
}

void CheckAnswer(const Answer& answer, const std::string* file) {
  const Head head = ParseHead(answer.head);
  static constexpr std::array kStatuses = {200, 206, 304, 400, 404, 412, 416, 431, 505};
  FUZZ_CHECK(std::find(kStatuses.begin(), kStatuses.end(), head.status) != kStatuses.end(),
             std::to_string(head.status));
  std::optional<std::string> length_text = head.Field("Content-Length");
  FUZZ_CHECK(length_text.has_value(), "no Content-Length");
  const size_t length = std::stoul(*length_text);
  const size_t size = file ? file->size() : 0;
  // The body is there in full, or (HEAD, 304) not at all.
  FUZZ_CHECK(answer.body.empty() || answer.body.size() == length,
             std::to_string(answer.body.size()) + " bytes for a length of " + *length_text);
  FUZZ_CHECK(length <= size + tavo::kMaxRanges * kPartHeaders, "an answer larger than the file");
  if (head.status == 304)
    FUZZ_CHECK(answer.body.empty() && length == size);

  const bool of_the_file = head.status == 200 || head.status == 206 || head.status == 304;
  FUZZ_CHECK(!of_the_file || file != nullptr, "the missing file was served");
  if (of_the_file)
    FUZZ_CHECK(head.Field("Last-Modified") == tavo::HttpDate(kModified));
  if (head.status == 416)
    FUZZ_CHECK(head.Field("Content-Range") == "bytes */" + std::to_string(size));
  if (answer.body.empty())
    return;
  if (head.status == 200) {
    FUZZ_CHECK(answer.body == *file, "a 200 that is not the file");
  } else if (head.status == 206) {
    std::string type = head.Field("Content-Type").value_or("");
    if (std::optional<std::string> range = head.Field("Content-Range")) {
      FUZZ_CHECK(type == "video/mp4", type);
      FUZZ_CHECK(answer.body == Slice(*file, ParseContentRange(*range, size)));
    } else {
      const std::string prefix = "multipart/byteranges; boundary=";
      FUZZ_CHECK(type.starts_with(prefix), type);
      CheckParts(answer.body, type.substr(prefix.size()), *file);
    }
  }
}

// The answers with each multipart boundary (random) replaced by one fixed text.
std::string Normalized(const std::vector<Answer>& answers) {
  std::string all;
  for (const auto& [head, body] : answers) {
    std::string text = head + body;
    const std::string key = "boundary=";
    if (size_t at = text.find(key); at != std::string::npos) {
      size_t end = text.find("\r\n", at);
      const std::string boundary = text.substr(at + key.size(), end - at - key.size());
      for (size_t found = text.find(boundary); found != std::string::npos;
           found = text.find(boundary, found + 1))
        text.replace(found, boundary.size(), "BOUNDARY");
    }
    all += text;
  }
  return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  const Files& files = TheFiles();
  const size_t pick = data[0] % files.paths.size();
  const tavo::ServerLimits limits = data[0] & 0x80 ? tavo::ServerLimits{} : kSmallLimits;
  const std::string_view input = fuzz::as_text(data + 1, size - 1);
  const tavo::FileAnswerer answerer(files.paths[pick], tavo::MimeTypes::Parse("video/mp4 mp4\n"));
  const std::optional<std::string> file =
      pick == 0 ? std::nullopt : std::optional(FileBytes(kFileSizes[pick - 1]));

  const std::vector<Answer> answers = Converse(answerer, limits, input, SIZE_MAX);
  FUZZ_CHECK(answers.size() <= limits.requests, std::to_string(answers.size()) + " answers");
  for (size_t i = 0; i < answers.size(); ++i) {
    CheckAnswer(answers[i], file ? &*file : nullptr);
    if (answers[i].head.find("\r\nConnection: close\r\n") != std::string::npos)
      FUZZ_CHECK(i + 1 == answers.size(), "an answer after Connection: close");
  }
  // Bytes that come a few at a time are answered alike.
  FUZZ_CHECK(Normalized(Converse(answerer, limits, input, 1 + size % 7)) == Normalized(answers),
             "the answers depend on how the request was read");
  return 0;
}
