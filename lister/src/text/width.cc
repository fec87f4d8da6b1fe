// Display widths from utf8proc's character widths.
#include "text/width.h"

#include <utf8proc.h>

#include "text/utf8.h"

namespace kiv::text {

std::size_t char_width(char32_t code) {
  if (code < 0x20 || (code >= 0x7F && code <= 0x9F))
    return 0;
  if (code < 0x7F)
    return 1;
  int width = utf8proc_charwidth(static_cast<utf8proc_int32_t>(code));
  return width < 0 ? 0 : static_cast<std::size_t>(width);
}

std::size_t display_width(std::string_view text) {
  std::size_t width = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    unsigned char byte = static_cast<unsigned char>(text[pos]);
    // Printable ASCII is by far the common case in file names.
    if (byte >= 0x20 && byte < 0x7F) {
      ++width;
      ++pos;
      continue;
    }
    auto decoded = utf8::decode(text, pos);
    width += char_width(decoded.code_point);
    pos += decoded.length;
  }
  return width;
}

}  // namespace kiv::text
