// Text helpers over UTF-8 bytes: decoding, Unicode white space, and double-quoted literals.
#pragma once

#include <cstddef>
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

/// Reads a double-quoted literal with backslash escapes (\a \b \f \n \r \t \v \\ \", \x and
/// two hexadecimal digits, \ and three octal digits, \u and four or \U and eight hexadecimal
/// digits); nullopt when `s` is not exactly one such literal.
std::optional<std::string> Unquote(std::string_view s);

}  // namespace pelto::text
