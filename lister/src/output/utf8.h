// UTF-8 decoding as terminals see it, and the display width of text in terminal columns.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kiv::output {

/// One decoded character: its code point (U+FFFD for an invalid sequence), how many bytes it
/// took, and whether those bytes were valid UTF-8.
struct DecodedChar {
  char32_t code;
  std::size_t length;
  bool valid;
};

/// Decodes the character that starts at `pos` (< text.size()). An invalid sequence takes the
/// bytes of its maximal subpart (the longest start of a well-formed sequence, at least one
/// byte), so each such subpart counts as one U+FFFD.
DecodedChar decode_utf8(std::string_view text, std::size_t pos);

/// True when every byte of `text` belongs to a well-formed UTF-8 sequence.
bool is_valid_utf8(std::string_view text);

/// `bytes` as text: each maximal invalid subpart replaced by U+FFFD.
std::string to_text_lossy(std::string_view bytes);

/// Appends the UTF-8 encoding of `code`.
void append_utf8(std::string& out, char32_t code);

/// Terminal columns of one character: 0 for C0 and C1 controls and DEL, 1 for printable
/// ASCII, otherwise the Unicode width (2 wide and fullwidth, 0 combining and zero-width,
/// 1 for the rest, ambiguous characters and private-use icons included).
std::size_t char_width(char32_t code);

/// Sum of `char_width` over the characters of `text` (invalid subparts count as U+FFFD).
std::size_t display_width(std::string_view text);

}  // namespace kiv::output
