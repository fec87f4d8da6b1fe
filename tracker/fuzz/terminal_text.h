// What the pelto fuzz targets expect of any text the tracker prints.
#pragma once

#include <string_view>

#include "lib/text.h"

namespace pelto::fuzz {

/// True when `text` is valid UTF-8 without control characters (U+0000-U+001F, U+007F-U+009F),
/// line feeds and tabs excepted when `lines` is set.
inline bool IsTerminalSafe(std::string_view text, bool lines = false) {
  for (size_t pos = 0; pos < text.size();) {
    const text::Decoded step = text::DecodeFront(text.substr(pos));
    if (!step.valid)
      return false;
    const char32_t c = step.rune;
    if ((c < 0x20 || (c >= 0x7F && c <= 0x9F)) && !(lines && (c == '\n' || c == '\t')))
      return false;
    pos += step.size;
  }
  return true;
}

/// True when the error, as the program prints it, is safe on a terminal.
inline bool IsPrintedSafely(std::string_view message) {
  return IsTerminalSafe(text::Escaped(message, true), true);
}

}  // namespace pelto::fuzz
