// The head of an HTTP/1.x request (RFC 9112): where it ends in the bytes read so far, and
// what it says.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tavo {

struct RequestHead {
  std::string method;
  std::string target;
  int minor_version = 1;  ///< HTTP/1.0 or HTTP/1.1.
  /// The header fields in their order, names as written.
  std::vector<std::pair<std::string, std::string>> fields;

  /// The first field named `name` (compared without regard to case).
  std::optional<std::string> Field(std::string_view name) const;
  /// Whether the client wants the connection kept after the answer.
  bool KeepAlive() const;
  /// Whether a body follows the head (a length above zero, or a transfer coding).
  bool HasBody() const;
};

/// Where the head at the start of `bytes` ends, just past its empty line (a line feed
/// with or without a carriage return before it); nothing while it is incomplete. Only line
/// feeds from `from` on are looked at: the bytes before it were searched already, while they
/// came in.
std::optional<size_t> FindHeadEnd(std::string_view bytes, size_t from = 0);

/// Empty lines that may stand before a request line: how many bytes of them `bytes` starts
/// with.
size_t LeadingEmptyLines(std::string_view bytes);

/// The request head `head` (up to and including its empty line), or the status to refuse
/// it with: 400 for a head that breaks the syntax, 505 for an HTTP version other than 1.x.
std::variant<RequestHead, int> ParseRequestHead(std::string_view head);

}  // namespace tavo
