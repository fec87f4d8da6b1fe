// Request-URI parsing and the media argument's kinds.
#include "media/url_kinds.h"

#include "base/logger.h"

namespace tavo {
namespace {

bool IsAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Gives -1 for anything but a hex digit; Unescape has to test for that before it combines two
// digits.
int HexValue(char c) {
  if (IsDigit(c))
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// Decodes %XX escapes (and "+" as a blank when `plus_is_blank`); nothing on a bad escape.
std::optional<std::string> Unescape(std::string_view text, bool plus_is_blank) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // Both digits must be there: in "100%" i is 3 and the size 4, so 3 + 2 >= 4 rejects the text
      // before anything past its end is read.
      if (i + 2 >= text.size())
        return std::nullopt;
      int high = HexValue(text[i + 1]);
      int low = HexValue(text[i + 2]);
      if (high < 0 || low < 0)
        return std::nullopt;
      // "%2F" gives 2 * 16 + 15 = 47, a slash. The loop's own step passes the "%", so only the two
      // digits are skipped here.
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else if (c == '+' && plus_is_blank) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

// Characters a host may hold besides letters and digits (bytes from 0x80 up are allowed too).
bool IsHostCharacter(char c) {
  static constexpr std::string_view kAllowed = "-_.~!$&'()*+,;=:[]<>\"";
  return IsAlpha(c) || IsDigit(c) || static_cast<unsigned char>(c) >= 0x80 ||
         kAllowed.find(c) != std::string_view::npos;
}

bool IsUserinfoCharacter(char c) {
  static constexpr std::string_view kAllowed = "-._:~!$&'()*+,;=%@";
  return IsAlpha(c) || IsDigit(c) || kAllowed.find(c) != std::string_view::npos;
}

// Takes the text from the colon on. Only digits may follow, and a lone ":" passes as an empty
// port.
bool ValidOptionalPort(std::string_view port) {
  if (port.empty())
    return true;
  if (port[0] != ':')
    return false;
  for (char c : port.substr(1)) {
    if (!IsDigit(c))
      return false;
  }
  return true;
}

std::optional<std::string> ParseHost(std::string_view host) {
  // Colons inside brackets belong to an IPv6 address, so the port is looked for only after the
  // last "]": "[::1]:8080" checks ":8080".
  if (!host.empty() && host[0] == '[') {
    size_t close = host.rfind(']');
    if (close == std::string_view::npos || !ValidOptionalPort(host.substr(close + 1)))
      return std::nullopt;
  } else if (size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    if (!ValidOptionalPort(host.substr(colon)))
      return std::nullopt;
  }
  // "%" is not in the host table, so it is let through here and left for Unescape to judge.
  for (char c : host) {
    if (c != '%' && !IsHostCharacter(c))
      return std::nullopt;
  }
  auto decoded = Unescape(host, false);
  // Escapes in a host may only stand for bytes outside ASCII.
  if (decoded) {
    // A decoded byte below 0x80 has to pass the host table again: "%20" fails as a blank, "%C3"
    // passes.
    for (char c : *decoded) {
      if (static_cast<unsigned char>(c) < 0x80 && !IsHostCharacter(c))
        return std::nullopt;
    }
  }
  return decoded;
}

}  // namespace

// Cuts the text in a fixed order: scheme, query, authority, path. The query goes first of the last
// three, so that a slash or "@" in it is not taken for part of the authority. It stays escaped
// because QueryValue must split it before decoding.
std::optional<RequestUri> ParseRequestUri(std::string_view text) {
  if (text.empty())
    return std::nullopt;
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
      return std::nullopt;
  }
  RequestUri uri;
  std::string_view rest = text;
  // Reads a scheme up to the first character that cannot belong to one. "./a:b.mkv" stops at its
  // first character, so its colon is never reached and the scheme stays empty.
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (IsAlpha(c))
      continue;
    if (IsDigit(c) || c == '+' || c == '-' || c == '.') {
      if (i == 0)
        break;
      continue;
    }
    if (c == ':') {
      if (i == 0)
        return std::nullopt;  // a colon with no scheme before it
      uri.scheme = text.substr(0, i);
      rest = text.substr(i + 1);
    }
    break;
  }
  if (size_t question = rest.find('?'); question != std::string_view::npos) {
    uri.raw_query = rest.substr(question + 1);
    rest = rest.substr(0, question);
  }
  // Without a leading slash only a text with a scheme is accepted: "film.mkv" fails here. An
  // opaque URL returns with host and path empty.
  if (rest.empty() || rest[0] != '/') {
    if (uri.scheme.empty())
      return std::nullopt;
    return uri;  // an opaque URL such as "mailto:someone"
  }
  if (!uri.scheme.empty() && rest.substr(0, 2) == "//") {
    std::string_view authority = rest.substr(2);
    size_t slash = authority.find('/');
    rest = slash == std::string_view::npos ? std::string_view() : authority.substr(slash);
    authority = authority.substr(0, slash);
    std::string_view host = authority;
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
      for (char c : authority.substr(0, at)) {
        if (!IsUserinfoCharacter(c))
          return std::nullopt;
      }
      host = authority.substr(at + 1);
    }
    auto parsed = ParseHost(host);
    if (!parsed)
      return std::nullopt;
    uri.host = *parsed;
  }
  auto path = Unescape(rest, false);
  if (!path)
    return std::nullopt;
  uri.path = *path;
  return uri;
}

// Splits into pairs before decoding, so an escaped "&" stays inside its value: "v=x+y%26z" gives
// "x y&z". A key without "=" counts as present with an empty value.
std::optional<std::string> QueryValue(std::string_view raw_query, std::string_view key) {
  while (!raw_query.empty()) {
    size_t amp = raw_query.find('&');
    std::string_view pair = raw_query.substr(0, amp);
    raw_query = amp == std::string_view::npos ? std::string_view() : raw_query.substr(amp + 1);
    // Pairs with a semicolon, or with a bad escape, are passed over.
    if (pair.empty() || pair.find(';') != std::string_view::npos)
      continue;
    size_t equals = pair.find('=');
    auto name = Unescape(pair.substr(0, equals), true);
    auto value = Unescape(equals == std::string_view::npos ? "" : pair.substr(equals + 1), true);
    if (!name || !value)
      continue;
    if (*name == key)
      return *value;
  }
  return std::nullopt;
}

// Host names are compared exactly, so a port, capital letters or another subdomain such as "m."
// makes the text no video link.
std::optional<VideoLink> IsYoutubeURL(std::string_view text, const VideoSite& site) {
  auto uri = ParseRequestUri(text);
  if (!uri)
    return std::nullopt;
  // The empty path is caught first because substr(1), which drops the leading slash, throws on an
  // empty string.
  if (uri->host == site.short_host)
    return VideoLink{uri->path.empty() ? std::string() : uri->path.substr(1)};
  if (uri->host == site.main_host || uri->host == "www." + site.main_host)
    return VideoLink{QueryValue(uri->raw_query, "v").value_or("")};
  return std::nullopt;
}

bool IsOtherScheme(std::string_view text) {
  auto uri = ParseRequestUri(text);
  if (!uri) {
    Log("not schemed");
    return false;
  }
  // An absolute path parses too, but with an empty scheme, so it gives false without the log line.
  return !uri->scheme.empty();
}

}  // namespace tavo
