// What the kiv fuzz targets expect of any text the lister writes to a terminal.
#pragma once

#include <string_view>

#include "text/utf8.h"

namespace kiv::fuzz {

/// True when `text` is valid UTF-8 without control characters (U+0000-U+001F, U+007F-U+009F),
/// line feeds excepted when `lines` is set.
inline bool is_terminal_safe(std::string_view text, bool lines = false) {
  for (std::size_t pos = 0; pos < text.size();) {
    const utf8::Decoded step = utf8::decode(text, pos);
    if (!step.valid)
      return false;
    const char32_t c = step.code_point;
    if ((c < 0x20 || (c >= 0x7F && c <= 0x9F)) && !(lines && c == '\n'))
      return false;
    pos += step.length;
  }
  return true;
}

}  // namespace kiv::fuzz
