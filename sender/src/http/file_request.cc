// Conditional requests and byte ranges for the one served file.
#include "http/file_request.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace tavo {
namespace {

std::string_view Trim(std::string_view text) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos)
    return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The file has no entity tag, so only "*" (any current representation) can match one.
bool MatchesAnyTag(std::string_view list) {
  return Trim(list) == "*";
}

bool IsGetOrHead(const std::string& method) {
  return method == "GET" || method == "HEAD";
}

// The ranges that lie (at least partly) inside the file, made absolute; an unsatisfiable
// request gives none.
std::vector<ByteRange> Resolve(const std::vector<ByteRange>& ranges, int64_t size) {
  std::vector<ByteRange> resolved;
  for (ByteRange range : ranges) {
    if (range.first < 0) {
      // A suffix: the last `range.last` bytes.
      if (range.last <= 0 || size == 0)
        continue;
      resolved.push_back({std::max<int64_t>(0, size - range.last), size - 1});
      continue;
    }
    if (range.first >= size)
      continue;
    int64_t last = range.last < 0 ? size - 1 : std::min(range.last, size - 1);
    if (last < range.first)
      continue;
    resolved.push_back({range.first, last});
  }
  return resolved;
}

// Ranges that overlap or touch made one, in the file's order: an answer is then never longer
// than the file and its part headers, however often a range was asked for.
std::vector<ByteRange> Coalesce(std::vector<ByteRange> ranges) {
  std::sort(ranges.begin(), ranges.end(),
            [](const ByteRange& a, const ByteRange& b) { return a.first < b.first; });
  std::vector<ByteRange> merged;
  for (const ByteRange& range : ranges) {
    if (!merged.empty() && range.first <= merged.back().last + 1)
      merged.back().last = std::max(merged.back().last, range.last);
    else
      merged.push_back(range);
  }
  return merged;
}

}  // namespace

FileAnswer DecideFileAnswer(const FileRequest& request, const FileFacts& file) {
  // The order of the checks is the one RFC 9110 (13.2.2) lays down.
  if (request.if_match) {
    if (!MatchesAnyTag(*request.if_match))
      return {412, {}};
  } else if (request.if_unmodified_since) {
    auto date = ParseHttpDate(*request.if_unmodified_since);
    if (date && file.modified > *date)
      return {412, {}};
  }
  if (request.if_none_match) {
    if (MatchesAnyTag(*request.if_none_match))
      return {IsGetOrHead(request.method) ? 304 : 412, {}};
  } else if (request.if_modified_since && IsGetOrHead(request.method)) {
    auto date = ParseHttpDate(*request.if_modified_since);
    if (date && file.modified <= *date)
      return {304, {}};
  }
  // Ranges are only defined for GET.
  if (request.method != "GET" || !request.range)
    return {200, {}};
  auto asked = ParseRangeHeader(*request.range);
  if (!asked || asked->size() > kMaxRanges)
    return {200, {}};
  if (request.if_range) {
    std::string_view validator = Trim(*request.if_range);
    // An entity tag never matches (the file has none); a date must be Last-Modified exactly.
    bool is_tag = validator.starts_with("\"") || validator.starts_with("W/");
    auto date = is_tag ? std::nullopt : ParseHttpDate(validator);
    if (!date || *date != file.modified)
      return {200, {}};
  }
  std::vector<ByteRange> ranges = Resolve(*asked, file.size);
  if (ranges.empty())
    return {416, {}};
  return {206, Coalesce(std::move(ranges))};
}

std::optional<std::vector<ByteRange>> ParseRangeHeader(std::string_view header) {
  header = Trim(header);
  size_t equals = header.find('=');
  if (equals == std::string_view::npos)
    return std::nullopt;
  std::string unit(Trim(header.substr(0, equals)));
  for (char& c : unit)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (unit != "bytes")
    return std::nullopt;
  auto number = [](std::string_view text) -> std::optional<int64_t> {
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != text.npos)
      return std::nullopt;
    return std::stoll(std::string(text));
  };
  std::vector<ByteRange> ranges;
  std::string_view list = header.substr(equals + 1);
  while (true) {
    size_t comma = list.find(',');
    std::string_view spec = Trim(list.substr(0, comma));
    if (!spec.empty()) {
      size_t dash = spec.find('-');
      if (dash == std::string_view::npos)
        return std::nullopt;
      std::string_view first_text = Trim(spec.substr(0, dash));
      std::string_view last_text = Trim(spec.substr(dash + 1));
      ByteRange range;
      if (first_text.empty()) {
        auto suffix = number(last_text);
        if (!suffix)
          return std::nullopt;
        range.last = *suffix;
      } else {
        auto first = number(first_text);
        auto last = last_text.empty() ? std::optional<int64_t>(-1) : number(last_text);
        if (!first || !last || (*last >= 0 && *last < *first))
          return std::nullopt;
        range = {*first, *last};
      }
      ranges.push_back(range);
    }
    if (comma == std::string_view::npos)
      break;
    list = list.substr(comma + 1);
  }
  if (ranges.empty())
    return std::nullopt;
  return ranges;
}

std::optional<std::time_t> ParseHttpDate(std::string_view text) {
  std::string value(Trim(text));
  for (const char* format :
       {"%a, %d %b %Y %H:%M:%S GMT", "%A, %d-%b-%y %H:%M:%S GMT", "%a %b %e %H:%M:%S %Y"}) {
    std::tm parts{};
    const char* end = ::strptime(value.c_str(), format, &parts);
    if (end && *end == '\0')
      return ::timegm(&parts);
  }
  return std::nullopt;
}

std::string HttpDate(std::time_t time) {
  std::tm parts{};
  ::gmtime_r(&time, &parts);
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[parts.tm_wday],
                parts.tm_mday, kMonths[parts.tm_mon], parts.tm_year + 1900, parts.tm_hour,
                parts.tm_min, parts.tm_sec);
  return text;
}

}  // namespace tavo
