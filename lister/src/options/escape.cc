// Control characters made visible.
#include "options/escape.h"

#include <fmt/format.h>

#include "utf8.h"

namespace kiv::options {

// Walks the text one code point at a time and copies what is not a control character unchanged.
std::string escape_control_characters(std::string_view text) {
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) {
    const utf8::Decoded step = utf8::decode(text, pos);
    const char32_t cp = step.code_point;
    // Decoding first matters for U+0080 to U+009F, which take two bytes in UTF-8; the same byte
    // values also occur inside ordinary characters.
    const bool control = step.valid && (cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F));
    if (!control)
      out.append(text.substr(pos, step.length));
    else if (cp == '\t')
      out += "\\t";
    else if (cp == '\n')
      out += "\\n";
    else if (cp == '\r')
      out += "\\r";
    else
      out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(cp));
    pos += step.length;
  }
  return out;
}

}  // namespace kiv::options
