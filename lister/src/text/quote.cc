// Quoted forms of paths and texts.
#include "text/quote.h"

#include <fmt/format.h>
#include <utf8proc.h>

#include "text/utf8.h"

namespace kiv {

namespace {

// Printable means a character that shows as itself: not a control, format, surrogate,
// private-use or unassigned character, and no separator but the plain space.
bool is_printable(char32_t cp) {
  if (cp == ' ')
    return true;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CO:
    case UTF8PROC_CATEGORY_CN:
    case UTF8PROC_CATEGORY_ZS:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
      return false;
    default:
      return true;
  }
}

// A combining character would attach itself to the quote or the escape before it.
bool is_grapheme_extend(char32_t cp) {
  return utf8proc_get_property(static_cast<utf8proc_int32_t>(cp))->boundclass ==
         UTF8PROC_BOUNDCLASS_EXTEND;
}

std::string quote(std::string_view bytes, bool escape_apostrophe) {
  std::string out = "\"";
  for (std::size_t pos = 0; pos < bytes.size();) {
    const utf8::Decoded step = utf8::decode(bytes, pos);
    if (!step.valid) {
      for (std::size_t i = 0; i < step.length; ++i)
        out += fmt::format("\\x{:02X}", static_cast<unsigned char>(bytes[pos + i]));
      pos += step.length;
      continue;
    }
    const char32_t cp = step.code_point;
    switch (cp) {
      case 0:
        out += "\\0";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\\':
      case '"':
        out += '\\';
        out += static_cast<char>(cp);
        break;
      case '\'':
        out += escape_apostrophe ? "\\'" : "'";
        break;
      default:
        if (is_printable(cp) && !is_grapheme_extend(cp))
          out.append(bytes.substr(pos, step.length));
        else
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(cp));
    }
    pos += step.length;
  }
  out += '"';
  return out;
}

}  // namespace

std::string quote_os_str(std::string_view bytes) {
  return quote(bytes, true);
}

std::string quote_str(std::string_view text) {
  return quote(text, false);
}

}  // namespace kiv
