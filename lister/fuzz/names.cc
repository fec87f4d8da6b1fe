// Name escaping and display width on any bytes.
//
// Input: a name (bytes, not necessarily UTF-8).
//
// Expected: every escaper (names, log messages, quoted forms) gives text that is safe to
// print; a name that needs no escaping is one piece, itself, in the good style, any other is
// its characters with each control character in its escaped form ("\t", "\n", "\r",
// "\u{1b}") as a piece of its own; the owned and borrowed forms agree; the quick tests for
// plain ASCII agree with reading character by character.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/fuzz.h"
#include "terminal_text.h"
#include "text/escape.h"
#include "text/logger.h"
#include "text/quote.h"
#include "text/utf8.h"
#include "text/width.h"

namespace {

using kiv::text::StyledText;
using kiv::text::TextStyle;

constexpr TextStyle kGood{.bold = true};
constexpr TextStyle kBad{.underline = true};

// The name as escaping shows it, character by character: each control character escaped,
// each invalid sequence as U+FFFD.
std::string escaped_reference(std::string_view name) {
  std::string out;
  for (std::size_t pos = 0; pos < name.size();) {
    const kiv::utf8::Decoded step = kiv::utf8::decode(name, pos);
    pos += step.length;
    const char32_t c = step.code_point;
    if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "\\u{%x}", static_cast<unsigned>(c));
      out += hex;
    } else {
      kiv::utf8::append(out, c);
    }
  }
  return out;
}

void check_escaping(std::string_view name) {
  std::vector<StyledText> owned;
  kiv::text::escape_name(std::string(name), owned, kGood, kBad);
  std::vector<StyledText> borrowed;
  kiv::text::escape_name_borrowed(name, borrowed, kGood, kBad);
  FUZZ_CHECK(owned == borrowed);

  const bool plain = kiv::fuzz::is_terminal_safe(name);
  FUZZ_CHECK(kiv::text::needs_no_escaping(name) == plain);
  if (plain) {
    FUZZ_CHECK(owned.size() == 1 && owned[0].text() == name && owned[0].style() == kGood);
    return;
  }
  std::string shown;
  for (const StyledText& piece : owned) {
    FUZZ_CHECK(!piece.text().empty(), "an empty piece");
    if (piece.style() == kBad) {
      // One control character: "\t" and the like, or "\u{" up to "}" at the end.
      const std::string_view text = piece.text();
      FUZZ_CHECK(text.size() == 2 ? text[0] == '\\'
                                  : text.starts_with("\\u{") && text.find('}') == text.size() - 1,
                 fuzz::printable(text));
    } else {
      FUZZ_CHECK(piece.style() == kGood);
    }
    shown += piece.text();
  }
  FUZZ_CHECK(shown == escaped_reference(name), fuzz::printable(shown));
  FUZZ_CHECK(kiv::fuzz::is_terminal_safe(shown), fuzz::printable(shown));
}

void check_width(std::string_view name) {
  std::size_t width = 0;
  std::size_t characters = 0;
  for (std::size_t pos = 0; pos < name.size(); ++characters) {
    const kiv::utf8::Decoded step = kiv::utf8::decode(name, pos);
    width += kiv::text::char_width(step.code_point);
    pos += step.length;
  }
  FUZZ_CHECK(kiv::text::display_width(name) == width);
  FUZZ_CHECK(width <= 2 * characters);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view name = fuzz::as_text(data, size);
  check_escaping(name);
  check_width(name);
  FUZZ_CHECK(kiv::utf8::to_lossy(name).size() >= name.size());
  FUZZ_CHECK(kiv::utf8::is_valid(kiv::utf8::to_lossy(name)));
  const std::string logged = kiv::text::escaped_text(name);
  FUZZ_CHECK(kiv::fuzz::is_terminal_safe(logged), fuzz::printable(logged));
  const std::string quoted_path = kiv::quote_os_str(name);
  FUZZ_CHECK(kiv::fuzz::is_terminal_safe(quoted_path), fuzz::printable(quoted_path));
  const std::string quoted_text = kiv::quote_str(kiv::utf8::to_lossy(name));
  FUZZ_CHECK(kiv::fuzz::is_terminal_safe(quoted_text), fuzz::printable(quoted_text));
  return 0;
}
