// UTF-8 decoding with maximal-subpart replacement, and display widths from utf8proc.
#include "output/utf8.h"

#include <utf8proc.h>

namespace kiv::output {
namespace {

// Decodes UTF-8 one character at a time and builds validation, lossy conversion and column
// counting on that one step. decode_utf8 reports how many bytes it took, and the loops that call
// it move on by that length, which is at least 1 even for invalid input, so they reach the end of
// the text. No state is kept between calls.
constexpr char32_t kReplacement = 0xFFFD;

bool in(unsigned char byte, unsigned char low, unsigned char high) {
  return byte >= low && byte <= high;
}

}  // namespace

DecodedChar decode_utf8(std::string_view text, std::size_t pos) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  unsigned char lead = byte(0);
  if (lead < 0x80)
    return {lead, 1, true};

  // The range allowed for the second byte depends on the lead byte; the later ones are
  // always 80..BF. This is what rules out overlong forms, surrogates and values past U+10FFFF.
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;
  char32_t code;
  if (in(lead, 0xC2, 0xDF)) {
    length = 2;
    code = lead & 0x1F;
  } else if (in(lead, 0xE0, 0xEF)) {
    length = 3;
    code = lead & 0x0F;
    // E0 9F BF would spell U+07FF, which fits in two bytes, and ED A0 80 would spell the surrogate
    // U+D800, so both second bytes must fall outside the narrowed range.
    if (lead == 0xE0)
      low = 0xA0;
    if (lead == 0xED)
      high = 0x9F;
  } else if (in(lead, 0xF0, 0xF4)) {
    length = 4;
    code = lead & 0x07;
    if (lead == 0xF0)
      low = 0x90;
    if (lead == 0xF4)
      high = 0x8F;
  } else {
    return {kReplacement, 1, false};
  }

  for (std::size_t i = 1; i < length; ++i) {
    if (pos + i >= text.size())
      return {kReplacement, i, false};
    unsigned char next = byte(i);
    // The byte that breaks the sequence is not counted, so the next call reads it as a lead: E2 41
    // gives one U+FFFD of length 1, then a plain A.
    if (!in(next, i == 1 ? low : 0x80, i == 1 ? high : 0xBF))
      return {kReplacement, i, false};
    // Each later byte adds six bits: C3 A9 starts with 3, and 3 << 6 | 0x29 gives U+00E9.
    code = (code << 6) | (next & 0x3F);
  }
  return {code, length, true};
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    auto decoded = decode_utf8(text, pos);
    if (!decoded.valid)
      return false;
    pos += decoded.length;
  }
  return true;
}

std::string to_text_lossy(std::string_view bytes) {
  if (is_valid_utf8(bytes))
    return std::string(bytes);
  std::string out;
  // U+FFFD takes three bytes and may replace a single one, so the result can outgrow the input;
  // the extra 8 leaves room for four such replacements.
  out.reserve(bytes.size() + 8);
  for (std::size_t pos = 0; pos < bytes.size();) {
    auto decoded = decode_utf8(bytes, pos);
    if (decoded.valid)
      out.append(bytes.substr(pos, decoded.length));
    else
      append_utf8(out, kReplacement);
    pos += decoded.length;
  }
  return out;
}

void append_utf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

std::size_t char_width(char32_t code) {
  if (code < 0x20 || (code >= 0x7F && code <= 0x9F))
    return 0;
  if (code < 0x7F)
    return 1;
  int width = utf8proc_charwidth(static_cast<utf8proc_int32_t>(code));
  // A negative width would wrap to a huge count in the unsigned cast, so it becomes 0.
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
    auto decoded = decode_utf8(text, pos);
    width += char_width(decoded.code);
    pos += decoded.length;
  }
  return width;
}

}  // namespace kiv::output
