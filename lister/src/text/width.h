// The display width of text in terminal columns.
#pragma once

#include <cstddef>
#include <string_view>

namespace kiv::text {

/// Terminal columns of one character: 0 for C0 and C1 controls and DEL, 1 for printable
/// ASCII, otherwise the Unicode width (2 wide and fullwidth, 0 combining and zero-width,
/// 1 for the rest, ambiguous characters and private-use icons included).
std::size_t char_width(char32_t code);

/// Sum of `char_width` over the characters of `text`; each maximal invalid UTF-8 subpart
/// counts as one U+FFFD.
std::size_t display_width(std::string_view text);

}  // namespace kiv::text
