// Strict UTF-8 decoding of raw bytes (file names and arguments need not be UTF-8).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kiv::utf8 {

/// One step of decoding.
struct Decoded {
  char32_t code_point;  ///< The character; U+FFFD when `valid` is false.
  std::size_t length;   ///< Bytes consumed: the character, or the maximal invalid subpart.
  bool valid;
};

/// Decodes the character starting at `pos` (which must be inside `bytes`). An invalid
/// sequence yields the longest prefix that could have started a valid one (at least one
/// byte), so that replacing each with U+FFFD follows the Unicode recommendation.
Decoded decode(std::string_view bytes, std::size_t pos);

/// True when `bytes` is entirely valid UTF-8.
bool is_valid(std::string_view bytes);

/// `bytes` with every invalid sequence replaced by U+FFFD.
std::string to_lossy(std::string_view bytes);

/// Appends the UTF-8 encoding of `code_point`.
void append(std::string& out, char32_t code_point);

}  // namespace kiv::utf8
