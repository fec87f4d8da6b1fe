// Text helpers over UTF-8 bytes.
#include "lib/text.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace pelto::text {
namespace {

// A continuation byte has 10 as its top two bits, so exactly 0x80 to 0xBF pass.
bool IsContinuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

// Characters that are printed as escapes by Quote because they do not show as themselves.
bool IsUnprintable(char32_t r) {
  struct Range {
    char32_t first, last;
  };
  // The entries are not fully in ascending order (the last one belongs earlier), so they suit the
  // front-to-back scan below but not a binary search. C0 controls and DEL are absent because Quote
  // handles them before it asks here.
  static constexpr std::array<Range, 21> kRanges = {{
      {0x80, 0xA0},       {0xAD, 0xAD},       {0x600, 0x605},     {0x61C, 0x61C},
      {0x6DD, 0x6DD},     {0x70F, 0x70F},     {0x1680, 0x1680},   {0x180E, 0x180E},
      {0x2000, 0x200F},   {0x2028, 0x202F},   {0x205F, 0x2064},   {0x2066, 0x206F},
      {0x3000, 0x3000},   {0xD800, 0xF8FF},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},
      {0xE0001, 0xE0001}, {0xE0020, 0xE007F}, {0xF0000, 0xFFFFD}, {0x100000, 0x10FFFD},
      {0xFFFE, 0xFFFF},
  }};
  for (const Range& range : kRanges) {
    if (r >= range.first && r <= range.last)
      return true;
  }
  return false;
}

// Reads `digits` hexadecimal digits at the front of `s`; -1 when they are not there.
long ReadHex(std::string_view s, size_t digits) {
  // Checked before the loop, which indexes `s` without further tests; callers pass whatever is
  // left of a literal, possibly nothing.
  if (s.size() < digits)
    return -1;
  long value = 0;
  for (size_t i = 0; i < digits; ++i) {
    int digit = DigitValue(s[i]);
    if (digit < 0 || digit > 15)
      return -1;
    value = value * 16 + digit;
  }
  return value;
}

void AppendEscape(std::string& out, const char* format, unsigned long value) {
  // The longest escape that the callers make is \U with eight digits, ten characters plus the
  // terminator, so 16 bytes are enough. A longer format would be cut short by snprintf.
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, format, value);
  out += buffer;
}

}  // namespace

uint32_t Fnv1a(std::string_view s) {
  uint32_t h = 2166136261u;
  // Reading the bytes as unsigned keeps those from 0x80 up from being sign-extended into the upper
  // bits of the hash. The multiplication wraps modulo 2^32, which is defined for unsigned numbers.
  for (unsigned char byte : s) {
    h ^= byte;
    h *= 16777619u;
  }
  return h;
}

int DigitValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// The first byte fixes the length and the top bits, and a narrowed range for the second byte shuts
// out overlong forms, surrogates and too large values. Size is at least 1 even on failure, so the
// loops that step by it always advance. An empty view must not be passed, since the first byte is
// read unchecked.
Decoded DecodeFront(std::string_view bytes) {
  auto b0 = static_cast<unsigned char>(bytes[0]);
  if (b0 < 0x80)
    return {b0, 1, true};
  size_t size = 0;
  char32_t rune = 0;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  // 0xC0 and 0xC1 are left out because they could only encode values below 0x80, which take one
  // byte.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    size = 2;
    rune = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    size = 3;
    rune = b0 & 0x0F;
    // After 0xE0 a second byte below 0xA0 would give a value under 0x800, which fits two bytes;
    // after 0xED one above 0x9F would give a surrogate.
    if (b0 == 0xE0)
      low = 0xA0;
    if (b0 == 0xED)
      high = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    size = 4;
    rune = b0 & 0x07;
    // After 0xF0 the value must reach 0x10000, hence 0x90 at least; after 0xF4 it must not pass
    // 0x10FFFF, hence 0x8F at most.
    if (b0 == 0xF0)
      low = 0x90;
    if (b0 == 0xF4)
      high = 0x8F;
  } else {
    return {0, 1, false};
  }
  if (bytes.size() < size)
    return {0, 1, false};
  auto b1 = static_cast<unsigned char>(bytes[1]);
  if (b1 < low || b1 > high)
    return {0, 1, false};
  // Each continuation byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82 and then 0x20AC.
  rune = (rune << 6) | (b1 & 0x3F);
  for (size_t i = 2; i < size; ++i) {
    auto b = static_cast<unsigned char>(bytes[i]);
    if (!IsContinuation(b))
      return {0, 1, false};
    rune = (rune << 6) | (b & 0x3F);
  }
  return {rune, size, true};
}

// The leading byte marks the length and the rest carry six bits each: 0xE9 becomes C3 A9.
// Surrogates and values past the limit are not checked here, so Unquote rejects them before
// calling.
std::string Encode(char32_t r) {
  std::string out;
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
  return out;
}

bool IsWhiteSpace(char32_t r) {
  return (r >= 0x09 && r <= 0x0D) || r == 0x20 || r == 0x85 || r == 0xA0 || r == 0x1680 ||
         (r >= 0x2000 && r <= 0x200A) || r == 0x2028 || r == 0x2029 || r == 0x202F || r == 0x205F ||
         r == 0x3000;
}

std::string_view TrimSpace(std::string_view s) {
  // Most texts begin and end with a character that is plainly not white space.
  auto plain = [](char c) { return c > ' ' && c < 0x7F; };
  if (!s.empty() && plain(s.front()) && plain(s.back()))
    return s;
  // These starting values make a text of nothing but white space end with begin past end, which
  // yields the empty view. For "  a b  " they finish as 2 and 5.
  size_t begin = s.size(), end = 0;
  for (size_t i = 0; i < s.size();) {
    Decoded d = DecodeFront(s.substr(i));
    // An invalid byte counts as text, so it is kept and stops the trimming.
    if (!(d.valid && IsWhiteSpace(d.rune))) {
      begin = std::min(begin, i);
      end = i + d.size;
    }
    i += d.size;
  }
  return begin < end ? s.substr(begin, end - begin) : std::string_view();
}

std::vector<std::string_view> Fields(std::string_view s) {
  std::vector<std::string_view> fields;
  // npos means that the scan is between fields; any other value is where the open field began.
  size_t start = std::string_view::npos;
  for (size_t i = 0; i < s.size();) {
    Decoded d = DecodeFront(s.substr(i));
    bool space = d.valid && IsWhiteSpace(d.rune);
    if (space && start != std::string_view::npos) {
      // The fields are views into the caller's bytes, which must outlive them.
      fields.push_back(s.substr(start, i - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = i;
    }
    i += d.size;
  }
  if (start != std::string_view::npos)
    fields.push_back(s.substr(start));
  return fields;
}

std::vector<std::vector<std::string_view>> LineFields(std::string_view s) {
  std::vector<std::vector<std::string_view>> lines;
  // The test is <= so that an empty text gives one line without fields, and a text ending in a
  // line feed gives a last empty one. After the final line `start` is size + 1, which ends the
  // loop.
  for (size_t start = 0; start <= s.size();) {
    size_t end = s.find('\n', start);
    if (end == std::string_view::npos)
      end = s.size();
    lines.push_back(Fields(s.substr(start, end - start)));
    start = end + 1;
  }
  return lines;
}

std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    Decoded d = DecodeFront(s.substr(i));
    // Advancing before the escapes lets each `continue` go straight to the next character. From
    // here on the current character lies just before `i`, so the invalid byte is s[i - 1].
    i += d.size;
    if (!d.valid) {
      AppendEscape(out, "\\x%02lx", static_cast<unsigned char>(s[i - 1]));
      continue;
    }
    switch (d.rune) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\a':
        out += "\\a";
        continue;
      case '\b':
        out += "\\b";
        continue;
      case '\f':
        out += "\\f";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\v':
        out += "\\v";
        continue;
      default:
        break;
    }
    if (d.rune < 0x20 || d.rune == 0x7F)
      AppendEscape(out, "\\x%02lx", d.rune);
    else if (IsUnprintable(d.rune))
      AppendEscape(out, d.rune < 0x10000 ? "\\u%04lx" : "\\U%08lx", d.rune);
    else
      out.append(s.substr(i - d.size, d.size));
  }
  out += '"';
  return out;
}

// Clean stretches are copied in one piece: `i` runs ahead while `plain` stays at the first byte
// not yet copied, and only an escape flushes what lies between. Backslashes are not doubled, so
// the result cannot be turned back reliably.
void AppendEscaped(std::string& out, std::string_view s, bool keep_lines) {
  size_t plain = 0;  // start of the bytes not yet appended
  for (size_t i = 0; i < s.size();) {
    if (i + 8 <= s.size()) {
      uint64_t word = Load8(s.data() + i);
      // Eight printable ASCII bytes are skipped at once. A word with any other byte, even a kept
      // tab, falls through to the single-character steps.
      if (!HasByteBelow(word, 0x20) && !HasHighByte(word) && !HasByte(word, 0x7F)) {
        i += 8;
        continue;
      }
    }
    auto c = static_cast<unsigned char>(s[i]);
    if ((c >= 0x20 && c < 0x7F) || (keep_lines && (c == '\n' || c == '\t'))) {
      ++i;
      continue;
    }
    Decoded d = c < 0x80 ? Decoded{c, 1, true} : DecodeFront(s.substr(i));
    // Only the C1 range, 0x80 to 0x9F, is escaped among valid multi-byte characters; no-break
    // spaces and line separators stay.
    if (d.valid && d.rune >= 0xA0) {
      i += d.size;
      continue;
    }
    out.append(s.substr(plain, i - plain));
    static constexpr char kShort[] = "abtnvfr";  // \a (7) to \r (13)
    // Validity comes first because the rune of an invalid byte says nothing; the raw byte `c` is
    // printed instead.
    if (!d.valid)
      AppendEscape(out, "\\x%02lx", c);
    else if (d.rune >= 0x07 && d.rune <= 0x0D)
      out += {'\\', kShort[d.rune - 0x07]};
    else if (d.rune < 0x80)
      AppendEscape(out, "\\x%02lx", d.rune);
    else
      AppendEscape(out, "\\u%04lx", d.rune);
    i += d.size;
    plain = i;
  }
  out.append(s.substr(plain));
}

std::string Escaped(std::string_view s, bool keep_lines) {
  std::string out;
  out.reserve(s.size());
  AppendEscaped(out, s, keep_lines);
  return out;
}

// Undoes Quote, and also reads octal escapes, which Quote does not write. Bytes outside escapes
// are copied without a UTF-8 check.
std::optional<std::string> Unquote(std::string_view s) {
  // The size test matters for a lone quote, which is both front and back.
  if (s.size() < 2 || s.front() != '"' || s.back() != '"')
    return std::nullopt;
  s = s.substr(1, s.size() - 2);
  std::string out;
  for (size_t i = 0; i < s.size();) {
    char c = s[i];
    if (c == '"' || c == '\n')
      return std::nullopt;
    if (c != '\\') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 >= s.size())
      return std::nullopt;
    char e = s[i + 1];
    i += 2;
    switch (e) {
      case 'a':
        out += '\a';
        continue;
      case 'b':
        out += '\b';
        continue;
      case 'f':
        out += '\f';
        continue;
      case 'n':
        out += '\n';
        continue;
      case 'r':
        out += '\r';
        continue;
      case 't':
        out += '\t';
        continue;
      case 'v':
        out += '\v';
        continue;
      case '\\':
        out += '\\';
        continue;
      case '"':
        out += '"';
        continue;
      default:
        break;
    }
    if (e == 'x') {
      long value = ReadHex(s.substr(i), 2);
      if (value < 0)
        return std::nullopt;
      // The value goes in as one raw byte, not as a code point, so \xff gives back the invalid
      // byte that Quote wrote.
      out += static_cast<char>(value);
      i += 2;
    } else if (e >= '0' && e <= '7') {
      if (i + 2 > s.size())
        return std::nullopt;
      // Three octal digits can reach 511, hence the limit below: \101 is 65, while \400 is 256 and
      // fails.
      int value = e - '0';
      for (size_t k = 0; k < 2; ++k) {
        char digit = s[i + k];
        if (digit < '0' || digit > '7')
          return std::nullopt;
        value = value * 8 + (digit - '0');
      }
      if (value > 255)
        return std::nullopt;
      out += static_cast<char>(value);
      i += 2;
    } else if (e == 'u' || e == 'U') {
      size_t digits = e == 'u' ? 4 : 8;
      long value = ReadHex(s.substr(i), digits);
      if (value < 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return std::nullopt;
      out += Encode(static_cast<char32_t>(value));
      i += digits;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

}  // namespace pelto::text
