// Text helpers over UTF-8 bytes: decoding, Unicode white space, and double-quoted literals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelto::text {

/// One character decoded from the front of a text.
struct Decoded {
  char32_t rune = 0;  ///< The code point; meaningless when !valid.
  size_t size = 0;    ///< Bytes taken: the sequence's length, or 1 for a byte that starts none.
  bool valid = false;
};

/// Eight bytes at `p` as one number, so that the scanners of long texts can look at eight bytes
/// together, with the tests below; each test says whether any of the eight bytes passes.
inline uint64_t Load8(const char* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}
inline constexpr uint64_t kEachByte = 0x0101010101010101u;
/// A byte below `limit` (at most 0x80).
inline bool HasByteBelow(uint64_t word, unsigned char limit) {
  return ((word - kEachByte * limit) & ~word & (kEachByte * 0x80)) != 0;
}
/// A byte equal to `byte`.
inline bool HasByte(uint64_t word, unsigned char byte) {
  return HasByteBelow(word ^ (kEachByte * byte), 1);
}
/// A byte of 0x80 or above: one of a multi-byte sequence.
inline bool HasHighByte(uint64_t word) {
  return (word & (kEachByte * 0x80)) != 0;
}

/// The 32-bit FNV-1a hash of the bytes of `s`.
uint32_t Fnv1a(std::string_view s);

/// The value of a decimal or hexadecimal digit (either letter case), or -1.
int DigitValue(char c);

/// Decodes the character at the front of `bytes` (not empty). Overlong forms, surrogates and
/// code points past U+10FFFF are not valid UTF-8: such a byte is taken alone, invalid.
Decoded DecodeFront(std::string_view bytes);

/// The UTF-8 encoding of a code point (at most U+10FFFF).
std::string Encode(char32_t rune);

/// Whether `rune` has the Unicode White_Space property.
bool IsWhiteSpace(char32_t rune);

/// `s` without its leading and trailing Unicode white space.
std::string_view TrimSpace(std::string_view s);

/// `s` split at runs of Unicode white space; no field is empty.
std::vector<std::string_view> Fields(std::string_view s);

/// The white-space separated fields of each line of `s` (lines end at "\n"), in order.
std::vector<std::vector<std::string_view>> LineFields(std::string_view s);

/// `s` as a double-quoted literal with backslash escapes: quote, backslash and control
/// characters escaped, invalid bytes as \x and two hexadecimal digits, characters that do
/// not print (controls, format characters, separators other than the blank, private use)
/// as \u or \U escapes; everything else as it is.
std::string Quote(std::string_view s);

/// Appends `s` with its control characters escaped, so that no text can move a terminal's
/// cursor, set its title or clear it: C0 controls and DEL as \a \b \t \n \v \f \r or \x and
/// two hexadecimal digits, C1 controls as \u and four, and each byte that is not part of valid
/// UTF-8 as \x and two. With `keep_lines`, line feeds and tabs stay as they are.
void AppendEscaped(std::string& out, std::string_view s, bool keep_lines = false);

/// `s` with its control characters escaped (see AppendEscaped).
std::string Escaped(std::string_view s, bool keep_lines = false);

/// Reads a double-quoted literal with backslash escapes (\a \b \f \n \r \t \v \\ \", \x and
/// two hexadecimal digits, \ and three octal digits, \u and four or \U and eight hexadecimal
/// digits); nullopt when `s` is not exactly one such literal.
std::optional<std::string> Unquote(std::string_view s);

}  // namespace pelto::text
