// What the file server answers to one request: the conditional-request and range rules of
// HTTP (RFC 9110) applied to the served file's size and modification time.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavo {

/// A byte range as the Range header gives it: -1 for a part that is absent ("500-" or the
/// suffix form "-500"); once decided, both ends are absolute and inclusive.
struct ByteRange {
  int64_t first = -1;
  int64_t last = -1;
  bool operator==(const ByteRange&) const = default;
};

/// The parts of a request that decide the answer.
struct FileRequest {
  std::string method;
  std::optional<std::string> if_match;
  std::optional<std::string> if_none_match;
  std::optional<std::string> if_modified_since;
  std::optional<std::string> if_unmodified_since;
  std::optional<std::string> if_range;
  std::optional<std::string> range;  ///< The Range header.
};

struct FileFacts {
  int64_t size = 0;
  std::time_t modified = 0;  ///< Whole seconds, as Last-Modified shows it.
};

/// 200 (whole file), 206 (the ranges, absolute and within the file), 304, 412 or 416.
struct FileAnswer {
  int status = 200;
  std::vector<ByteRange> ranges;
};

/// More ranges than this in one request are not worth the parts: the whole file is sent.
inline constexpr size_t kMaxRanges = 32;

FileAnswer DecideFileAnswer(const FileRequest& request, const FileFacts& file);

/// The ranges of a Range header ("bytes=0-99,200-,-50"), as written; nothing when the header
/// is not a valid byte-range set (such a header is ignored).
std::optional<std::vector<ByteRange>> ParseRangeHeader(std::string_view header);

/// An HTTP date (IMF-fixdate, or the obsolete RFC 850 and asctime forms) as seconds since the
/// epoch; nothing when it is none of them.
std::optional<std::time_t> ParseHttpDate(std::string_view text);

/// `time` as an IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT".
std::string HttpDate(std::time_t time);

}  // namespace tavo
