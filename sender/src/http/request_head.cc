// Parsing a request head, strictly: what is not well-formed is refused, not guessed at.
#include "http/request_head.h"

#include <algorithm>
#include <cctype>

namespace tavo {
namespace {

bool IsTokenChar(unsigned char c) {
  return std::isalnum(c) ||
         std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool IsToken(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return IsTokenChar(static_cast<unsigned char>(c));
  });
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view TrimBlanks(std::string_view text) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos)
    return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The lines of a head, without their line ends; nothing when a carriage return stands
// anywhere but before a line feed.
std::optional<std::vector<std::string_view>> Lines(std::string_view head) {
  std::vector<std::string_view> lines;
  while (!head.empty()) {
    size_t end = head.find('\n');
    std::string_view line = head.substr(0, end);
    head.remove_prefix(end == std::string_view::npos ? head.size() : end + 1);
    if (line.ends_with('\r'))
      line.remove_suffix(1);
    if (line.find('\r') != std::string_view::npos)
      return std::nullopt;
    lines.push_back(line);
  }
  return lines;
}

// Whether every value of `name` in the comma-separated lists of `head` names `option`.
bool ListsOption(const RequestHead& head, std::string_view name, std::string_view option) {
  for (const auto& [field, value] : head.fields) {
    if (!EqualsIgnoringCase(field, name))
      continue;
    std::string_view list = value;
    while (!list.empty()) {
      size_t comma = list.find(',');
      if (EqualsIgnoringCase(TrimBlanks(list.substr(0, comma)), option))
        return true;
      list.remove_prefix(comma == std::string_view::npos ? list.size() : comma + 1);
    }
  }
  return false;
}

}  // namespace

std::optional<std::string> RequestHead::Field(std::string_view name) const {
  for (const auto& [field, value] : fields) {
    if (EqualsIgnoringCase(field, name))
      return value;
  }
  return std::nullopt;
}

bool RequestHead::KeepAlive() const {
  if (ListsOption(*this, "Connection", "close"))
    return false;
  return minor_version >= 1 || ListsOption(*this, "Connection", "keep-alive");
}

bool RequestHead::HasBody() const {
  if (Field("Transfer-Encoding"))
    return true;
  std::optional<std::string> length = Field("Content-Length");
  return length && length->find_first_not_of('0') != std::string::npos;
}

size_t LeadingEmptyLines(std::string_view bytes) {
  size_t at = 0;
  while (true) {
    if (bytes.substr(at).starts_with("\r\n"))
      at += 2;
    else if (bytes.substr(at).starts_with("\n"))
      at += 1;
    else
      return at;
  }
}

std::optional<size_t> FindHeadEnd(std::string_view bytes, size_t from) {
  for (size_t at = bytes.find('\n', from); at != std::string_view::npos;
       at = bytes.find('\n', at + 1)) {
    // A line feed that ends an empty line: right after the previous one, or after a carriage
    // return that follows it.
    if (at >= 1 && bytes[at - 1] == '\n')
      return at + 1;
    if (at >= 2 && bytes[at - 1] == '\r' && bytes[at - 2] == '\n')
      return at + 1;
  }
  return std::nullopt;
}

std::variant<RequestHead, int> ParseRequestHead(std::string_view head) {
  constexpr int kBadRequest = 400;
  auto lines = Lines(head);
  if (!lines || lines->empty())
    return kBadRequest;
  RequestHead request;
  // The request line: method, target and version, one blank between them.
  std::string_view line = lines->front();
  size_t first = line.find(' ');
  size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
  if (second == std::string_view::npos)
    return kBadRequest;
  std::string_view method = line.substr(0, first);
  std::string_view target = line.substr(first + 1, second - first - 1);
  std::string_view version = line.substr(second + 1);
  bool visible = !target.empty() && std::all_of(target.begin(), target.end(), [](char c) {
    return static_cast<unsigned char>(c) > 0x20 && c != 0x7f;
  });
  if (!IsToken(method) || !visible)
    return kBadRequest;
  if (version.size() != 8 || !version.starts_with("HTTP/") || !std::isdigit(version[5]) ||
      version[6] != '.' || !std::isdigit(version[7]))
    return kBadRequest;
  if (version[5] != '1')
    return 505;
  request.method = method;
  request.target = target;
  request.minor_version = version[7] - '0';
  for (size_t i = 1; i < lines->size(); ++i) {
    line = (*lines)[i];
    if (line.empty())
      break;  // the empty line that ends the head
    // Folded lines are obsolete, and a blank before the colon is refused by the standard.
    size_t colon = line.find(':');
    if (colon == std::string_view::npos || !IsToken(line.substr(0, colon)))
      return kBadRequest;
    std::string_view value = TrimBlanks(line.substr(colon + 1));
    if (value.find('\0') != std::string_view::npos)
      return kBadRequest;
    request.fields.emplace_back(line.substr(0, colon), value);
  }
  // A length that is not a number, or two that differ, leave the message's end unknown.
  std::optional<std::string> length;
  for (const auto& [field, value] : request.fields) {
    if (!EqualsIgnoringCase(field, "Content-Length"))
      continue;
    if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos ||
        (length && *length != value))
      return kBadRequest;
    length = value;
  }
  return request;
}

}  // namespace tavo
