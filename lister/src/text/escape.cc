// Splitting names into ordinary runs and escaped control characters.
#include "text/escape.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "text/utf8.h"

namespace kiv::text {
namespace {

// Names are first scanned for anything unfit to print, and a name that passes becomes one piece
// without being rebuilt. Otherwise split decodes it character by character, gathering ordinary
// text into runs and giving each control character its own piece. The scan and the split must
// agree on what counts as a control, so both use this test.
bool is_control(char32_t code) {
  return code < 0x20 || (code >= 0x7F && code <= 0x9F);
}

std::string escaped_form(char32_t code) {
  switch (code) {
    case U'\t':
      return "\\t";
    case U'\n':
      return "\\n";
    case U'\r':
      return "\\r";
    default:
      break;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string digits;
  // The body runs at least once, so code 0 gives "0"; 0x1b yields b, then 1 in front of it.
  do {
    digits.insert(digits.begin(), kHex[code & 0xF]);
    code >>= 4;
  } while (code != 0);
  return "\\u{" + digits + "}";
}

void split(std::string_view text, std::vector<StyledText>& pieces, TextStyle good, TextStyle bad) {
  std::string run;
  for (std::size_t pos = 0; pos < text.size();) {
    auto decoded = utf8::decode(text, pos);
    // An invalid sequence joins the current run as its replacement character and does not start a
    // new piece.
    if (!decoded.valid) {
      utf8::append(run, decoded.code_point);
    } else if (is_control(decoded.code_point)) {
      // Skipping an empty run keeps adjacent control characters from having empty pieces between
      // them.
      if (!run.empty())
        pieces.emplace_back(good, std::exchange(run, {}));
      pieces.emplace_back(bad, escaped_form(decoded.code_point));
    } else {
      run.append(text.substr(pos, decoded.length));
    }
    pos += decoded.length;
  }
  if (!run.empty())
    pieces.emplace_back(good, std::move(run));
}

// True when all eight bytes are printable ASCII (0x20 to 0x7E): no high bit, none below
// 0x20, none equal to 0x7F.
bool printable_ascii_word(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighs = 0x8080808080808080;
  // 0x1F - 0x20 borrows and sets the high bit, while 0x20 gives 0. A borrow can wrongly flag the
  // next byte up, but only when a lower byte has already failed the word.
  const std::uint64_t below_space = (word - 0x20 * kOnes) & ~word & kHighs;
  const std::uint64_t delete_bytes = word ^ (0x7F * kOnes);
  // XOR turns 0x7F into 0, and the usual zero-byte test then finds it.
  const std::uint64_t has_delete = (delete_bytes - kOnes) & ~delete_bytes & kHighs;
  return ((word & kHighs) | below_space | has_delete) == 0;
}

}  // namespace

bool needs_no_escaping(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    if (pos + 8 <= text.size()) {
      std::uint64_t word;
      // memcpy allows any alignment, and byte order does not matter because only a zero result is
      // tested.
      std::memcpy(&word, text.data() + pos, sizeof word);
      if (printable_ascii_word(word)) {
        pos += 8;
        continue;
      }
    }
    unsigned char byte = static_cast<unsigned char>(text[pos]);
    if (byte >= 0x20 && byte < 0x7F) {
      ++pos;
      continue;
    }
    auto decoded = utf8::decode(text, pos);
    if (!decoded.valid || is_control(decoded.code_point))
      return false;
    pos += decoded.length;
  }
  return true;
}

void escape_name(std::string text, std::vector<StyledText>& pieces, TextStyle good, TextStyle bad) {
  if (needs_no_escaping(text)) {
    pieces.emplace_back(good, std::move(text));
    return;
  }
  split(text, pieces, good, bad);
}

void escape_name_borrowed(std::string_view text, std::vector<StyledText>& pieces, TextStyle good,
                          TextStyle bad) {
  if (needs_no_escaping(text)) {
    pieces.push_back(StyledText::borrowed(good, text));
    return;
  }
  split(text, pieces, good, bad);
}

std::string escaped_text(std::string_view text) {
  if (needs_no_escaping(text))
    return std::string(text);
  std::vector<StyledText> pieces;
  // The styles are left at their defaults because only the text of the pieces is joined.
  escape_name_borrowed(text, pieces, {}, {});
  std::string out;
  for (const StyledText& piece : pieces)
    out += piece.text();
  return out;
}

}  // namespace kiv::text
