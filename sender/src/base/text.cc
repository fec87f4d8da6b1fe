// Quoting and escaping of texts.
#include "base/text.h"

#include <arpa/inet.h>

#include <nlohmann/json.hpp>

namespace tavo {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";
constexpr char kLowerHex[] = "0123456789abcdef";

bool IsUnreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '~';
}

// The high half of the byte comes first: 0xC3 gives %C3.
void AppendPercent(std::string& out, unsigned char c) {
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

// Length of the valid UTF-8 sequence at the start of `s` and its code point, or 0.
size_t DecodeUtf8(std::string_view s, char32_t& code) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char lead = byte(0);
  // C0 and C1 could only start overlong forms, F5 and above would pass U+10FFFF, and 80 to BF are
  // continuation bytes; as leads they all give 0.
  size_t length = lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
  if (length == 0 || s.size() < length)
    return 0;
  // The mask keeps the lead's payload bits. For C3 A9, 0x7F >> 2 is 0x1F, which leaves 3; the loop
  // then makes (3 << 6) | 0x29 = 0xE9.
  code = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80)
      return 0;
    code = (code << 6) | (byte(i) & 0x3F);
  }
  // Two-byte forms need no test here, since the lowest lead, C2, already gives at least 0x80.
  // Surrogates are refused because UTF-8 may not encode them.
  bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
  if (overlong || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
    return 0;
  return length;
}

// Appends `text` with control characters and invalid UTF-8 escaped; `quoting` also escapes
// the backslash and the double quote, as a quoted text needs.
void AppendEscaped(std::string& out, std::string_view text, bool quoting) {
  size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      char32_t code = 0;
      size_t length = DecodeUtf8(text.substr(i), code);
      // Only one byte is consumed on failure, so valid text right after a broken sequence is still
      // recognised.
      if (length == 0) {
        out += "\\x";
        out += kLowerHex[c >> 4];
        out += kLowerHex[c & 15];
        ++i;
      } else if (code < 0xA0) {
        out += "\\u00";
        out += kLowerHex[code >> 4];
        out += kLowerHex[code & 15];
        i += length;
      } else {
        out += text.substr(i, length);
        i += length;
      }
      continue;
    }
    ++i;
    switch (c) {
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\v':
        out += "\\v";
        break;
      case '\\':
        // Without quoting, a backslash stays single, so an escaped line feed and a literal
        // backslash followed by n look the same in the output.
        out += quoting ? "\\\\" : "\\";
        break;
      case '"':
        out += quoting ? "\\\"" : "\"";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\x";
          out += kLowerHex[c >> 4];
          out += kLowerHex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
}

}  // namespace

std::string QuoteText(std::string_view text) {
  std::string out = "\"";
  AppendEscaped(out, text, true);
  out += '"';
  return out;
}

std::string EscapeControls(std::string_view text) {
  std::string out;
  AppendEscaped(out, text, false);
  return out;
}

// The percent sign is not kept, so text that is already escaped gets escaped again: %20 becomes
// %2520. A question mark or # is escaped too and cannot end the path.
std::string EscapeUrlPath(std::string_view text) {
  std::string out;
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    bool keep = IsUnreserved(c);
    switch (c) {
      case '$':
      case '&':
      case '+':
      case ',':
      case '/':
      case ':':
      case ';':
      case '=':
      case '@':
        keep = true;
        break;
      default:
        break;
    }
    if (keep)
      out += ch;
    else
      AppendPercent(out, c);
  }
  return out;
}

// A plus sign in the text becomes %2B, because a bare + stands for a blank.
std::string EscapeQueryValue(std::string_view text) {
  std::string out;
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (IsUnreserved(c))
      out += ch;
    else if (c == ' ')
      out += '+';
    else
      AppendPercent(out, c);
  }
  return out;
}

std::string JsonStringContents(std::string_view text) {
  // The replace handler matters: with the default one, dump throws on invalid UTF-8.
  std::string quoted = nlohmann::json(std::string(text))
                           .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // A dumped string has its two quotes even when empty, so the subtraction cannot wrap around.
  return quoted.substr(1, quoted.size() - 2);
}

std::string UrlHost(std::string_view host) {
  in6_addr address{};
  std::string text(host);
  // The copy gives inet_pton the terminated string it needs. A host already in brackets does not
  // parse as an address and so is not bracketed twice.
  if (::inet_pton(AF_INET6, text.c_str(), &address) == 1)
    return "[" + text + "]";
  return text;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The pieces are views into the caller's text, which must outlive them.
std::vector<std::string_view> SplitAt(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  while (true) {
    size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, end - start));
    // After a trailing separator, start equals the text's size; find then fails and substr gives
    // the empty last piece.
    start = end + 1;
  }
}

}  // namespace tavo
