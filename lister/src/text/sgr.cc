// SGR prefixes and minimal transitions between styled pieces.
#include "text/sgr.h"

#include <array>
#include <cstdint>

namespace kiv::text {
namespace {

// Room for every flag, an extended background and an extended foreground:
// "\x1b[" "1;2;3;4;5;7;8;9;" "48;2;255;255;255;" "38;2;255;255;255" "m".
class CodeBuffer {
 public:
  /// Starts a new code, after a ";" unless it is the first.
  void code(std::string_view text) {
    // Two bytes are there from the start, the "\x1b[" introducer, so a larger count means an
    // earlier code needs a separator.
    if (used_ > 2)
      put(';');
    append(text);
  }
  /// Continues the current code.
  void append(std::string_view text) {
    for (char c : text)
      put(c);
  }
  void number(std::uint8_t n) {
    char digits[3];
    int count = 0;
    // Digits come out lowest first, so 245 is stored as 5, 4, 2 and put back reversed. Testing
    // after the first pass makes 0 give "0" rather than no digit; three places are enough for 255.
    do {
      digits[count++] = static_cast<char>('0' + n % 10);
      n /= 10;
    } while (n != 0);
    while (count > 0)
      put(digits[--count]);
  }
  // Call it once, last: it adds the final "m", and the view it returns points into this buffer, so
  // it must be used while the buffer lives.
  std::string_view finish() {
    put('m');
    return {bytes_.data(), used_};
  }

 private:
  void put(char c) { bytes_[used_++] = c; }

  // The longest sequence takes 2 + 16 + 17 + 16 + 1 = 52 bytes. `put` relies on that bound, so a
  // new flag or colour form must be counted against the 64.
  std::array<char, 64> bytes_{'\x1b', '['};
  std::size_t used_ = 2;
};

// Picks the form by comparing kinds in order, so the eight basic colours must come first in the
// enum, from zero, followed by the eight bright ones.
void colour_code(CodeBuffer& buffer, const TermColour& colour, bool background) {
  auto kind = colour.kind();
  auto ordinal = static_cast<int>(kind);
  if (kind <= ColourKind::White) {
    char code[3] = {background ? '4' : '3', static_cast<char>('0' + ordinal), 0};
    buffer.code(code);
  } else if (kind <= ColourKind::BrightWhite) {
    int n = ordinal - static_cast<int>(ColourKind::BrightBlack);
    // The digit is appended without a separator, since "10" and "7" are one code, 107, for a
    // bright white background.
    buffer.code(background ? "10" : "9");
    char digit[2] = {static_cast<char>('0' + n), 0};
    buffer.append(digit);
  } else if (kind == ColourKind::Indexed) {
    buffer.code(background ? "48;5;" : "38;5;");
    buffer.number(colour.index());
  } else if (kind == ColourKind::Rgb) {
    buffer.code(background ? "48;2;" : "38;2;");
    buffer.number(colour.red());
    buffer.append(";");
    buffer.number(colour.green());
    buffer.append(";");
    buffer.number(colour.blue());
  } else {
    buffer.code(background ? "49" : "39");
  }
}

std::string_view prefix_of(const TextStyle& style, CodeBuffer& buffer) {
  const std::pair<bool, const char*> flags[] = {
      {style.bold, "1"},  {style.dimmed, "2"},  {style.italic, "3"}, {style.underline, "4"},
      {style.blink, "5"}, {style.reverse, "7"}, {style.hidden, "8"}, {style.strikethrough, "9"},
  };
  for (const auto& [set, code] : flags) {
    if (set)
      buffer.code(code);
  }
  if (style.background)
    colour_code(buffer, *style.background, true);
  if (style.foreground)
    colour_code(buffer, *style.foreground, false);
  return buffer.finish();
}

// What must be written between a piece in `from` and the next piece in `to`.
std::error_code write_transition(const TextStyle& from, const TextStyle& to, TextSink& sink) {
  // Neighbours of equal style need no bytes between them, so their texts run on under the same
  // codes.
  if (from == to)
    return {};
  bool lost_flag = (from.bold && !to.bold) || (from.dimmed && !to.dimmed) ||
                   (from.italic && !to.italic) || (from.underline && !to.underline) ||
                   (from.blink && !to.blink) || (from.reverse && !to.reverse) ||
                   (from.hidden && !to.hidden) || (from.strikethrough && !to.strikethrough);
  // Codes written here only switch things on, so losing a flag or a colour takes a full reset.
  // That clears the rest too, hence the whole of `to` is written again: bold red to red gives
  // "\x1b[0m" then "\x1b[31m". A plain `to` adds nothing after the reset.
  if (lost_flag || (from.foreground && !to.foreground) || (from.background && !to.background)) {
    if (auto error = sink.write(kResetSequence))
      return error;
    return fmt_style_prefix(to, sink);
  }
  // Nothing was lost, so only gains and changed colours are kept; a new colour code replaces the
  // old one without a reset. Red to bold green gives "\x1b[1;32m".
  TextStyle extra{
      .foreground = to.foreground != from.foreground ? to.foreground : std::nullopt,
      .background = to.background != from.background ? to.background : std::nullopt,
      .bold = to.bold && !from.bold,
      .dimmed = to.dimmed && !from.dimmed,
      .italic = to.italic && !from.italic,
      .underline = to.underline && !from.underline,
      .blink = to.blink && !from.blink,
      .reverse = to.reverse && !from.reverse,
      .hidden = to.hidden && !from.hidden,
      .strikethrough = to.strikethrough && !from.strikethrough,
  };
  return fmt_style_prefix(extra, sink);
}

}  // namespace

std::error_code fmt_style_prefix(const TextStyle& style, TextSink& sink) {
  // Without this check a plain style would yield "\x1b[m", which terminals take as a reset.
  if (style_is_plain(style))
    return {};
  CodeBuffer buffer;
  return sink.write(prefix_of(style, buffer));
}

std::error_code fmt_style_suffix(const TextStyle& style, TextSink& sink) {
  if (style_is_plain(style))
    return {};
  return sink.write(kResetSequence);
}

std::error_code fmt_styled_text(const StyledText& piece, TextSink& sink) {
  if (auto error = fmt_style_prefix(piece.style(), sink))
    return error;
  if (auto error = sink.write(piece.text()))
    return error;
  return fmt_style_suffix(piece.style(), sink);
}

std::error_code fmt_styled_texts(std::span<const StyledText> pieces, TextSink& sink) {
  // `front` and `back` below need at least one piece.
  if (pieces.empty())
    return {};
  if (auto error = fmt_style_prefix(pieces.front().style(), sink))
    return error;
  if (auto error = sink.write(pieces.front().text()))
    return error;
  // Each step starts from the style of the piece just written, even if its text was empty, because
  // that is the state the terminal was left in.
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    if (auto error = write_transition(pieces[i - 1].style(), pieces[i].style(), sink))
      return error;
    if (auto error = sink.write(pieces[i].text()))
      return error;
  }
  // A plain last piece was reached through a reset already.
  return fmt_style_suffix(pieces.back().style(), sink);
}

}  // namespace kiv::text
