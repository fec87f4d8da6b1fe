// Parsing colour definitions into theme slots.
#include "theme/colour_definitions.h"

#include <vector>

namespace kiv::theme {
namespace {

using text::ColourKind;
using text::TermColour;

// The result has at least one part: "" gives one empty part, and "a;;b" gives three with an empty
// middle. The parts are views into `text` and live no longer than its bytes.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, end - start));
    // After a separator at the very end, `start` equals the size, which `find` and `substr`
    // accept, so an empty last part is added.
    start = end + 1;
  }
}

// Digits with an optional leading "+", 0 to 255.
std::optional<std::uint8_t> parse_component(std::string_view text) {
  // One sign at most is removed: "+7" is 7, while "++7" fails in the digit loop and "+" alone is
  // empty.
  if (text.starts_with('+'))
    text.remove_prefix(1);
  if (text.empty())
    return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Checking after each digit keeps `value` at 2559 or less (255 * 10 + 9), so a long run of
    // digits cannot overflow it.
    if (value > 255)
      return std::nullopt;
  }
  return static_cast<std::uint8_t>(value);
}

// "30".."37" style codes: a two-character piece with `first` and a digit 0-7.
std::optional<int> colour_digit(std::string_view piece, std::string_view lead) {
  // The exact length keeps "3" and "310" from matching the lead "3".
  if (piece.size() != lead.size() + 1 || !piece.starts_with(lead))
    return std::nullopt;
  char digit = piece.back();
  if (digit < '0' || digit > '7')
    return std::nullopt;
  return digit - '0';
}

ColourKind basic(int n, bool bright) {
  // Depends on the order of `ColourKind`, with the eight bright colours following the eight normal
  // ones: 4 is Blue, and 4 with `bright` is 8 + 4 = 12, BrightBlue.
  return static_cast<ColourKind>(n + (bright ? static_cast<int>(ColourKind::BrightBlack) : 0));
}

const ThemeSlot* find_slot(std::string_view key) {
  for (const auto& slot : theme_slots()) {
    // Slots may have an empty key. Skipping them keeps an empty `key` from matching one.
    if (!slot.key.empty() && slot.key == key)
      return &slot;
  }
  return nullptr;
}

constexpr std::string_view kLsKeys[] = {"fi", "di", "ln", "pi", "bd", "cd", "so", "ex", "or"};

bool is_ls_key(std::string_view key) {
  for (auto known : kLsKeys) {
    if (key == known)
      return true;
  }
  return false;
}

}  // namespace

std::optional<TermColour> parse_extended_colour(std::span<const std::string_view> pieces,
                                                std::size_t& next) {
  // The length test comes before leading zeros could be dropped, so "05" is no colour kind here:
  // in "38;05;208" it stays for the main loop, which reads it as blink.
  if (next >= pieces.size() || pieces[next].size() != 1)
    return std::nullopt;
  std::string_view kind = pieces[next];
  if (kind == "5") {
    ++next;
    if (next >= pieces.size())
      return std::nullopt;
    // `next` moves past the number before it is known to be good, so the main loop does not read a
    // rejected one as a code of its own.
    auto index = parse_component(pieces[next++]);
    if (!index)
      return std::nullopt;
    return TermColour::indexed(*index);
  }
  if (kind == "2") {
    ++next;
    std::optional<std::uint8_t> rgb[3];
    // A failed component does not stop the loop, so "2;1;2;256;4" takes all three numbers and
    // leaves only "4" to the caller.
    for (auto& component : rgb) {
      if (next < pieces.size())
        component = parse_component(pieces[next++]);
    }
    if (!rgb[0] || !rgb[1] || !rgb[2])
      return std::nullopt;
    return TermColour::rgb(*rgb[0], *rgb[1], *rgb[2]);
  }
  return std::nullopt;
}

TextStyle parse_colour_codes(std::string_view value) {
  TextStyle style;
  auto pieces = split(value, ';');
  // The header has no increment because `i` moves in two places: past each piece here, and past a
  // colour's numbers inside `parse_extended_colour`, which takes it by reference.
  for (std::size_t i = 0; i < pieces.size();) {
    std::string_view piece = pieces[i++];
    // "01" becomes "1", and "0" or "00" becomes empty and matches nothing below. Zero is therefore
    // no reset: flags set by earlier pieces stay.
    while (piece.starts_with('0'))
      piece.remove_prefix(1);
    if (piece.size() == 1) {
      switch (piece[0]) {
        case '1':
          style.bold = true;
          break;
        case '2':
          style.dimmed = true;
          break;
        case '3':
          style.italic = true;
          break;
        case '4':
          style.underline = true;
          break;
        case '5':
          style.blink = true;
          break;
        case '7':
          style.reverse = true;
          break;
        case '8':
          style.hidden = true;
          break;
        case '9':
          style.strikethrough = true;
          break;
        default:
          break;
      }
    } else if (piece == "38") {
      // When the colour fails to parse, the foreground set by an earlier piece is kept.
      if (auto colour = parse_extended_colour(pieces, i))
        style.foreground = colour;
    } else if (piece == "48") {
      if (auto colour = parse_extended_colour(pieces, i))
        style.background = colour;
    } else if (auto n = colour_digit(piece, "3")) {
      style.foreground = basic(*n, false);
    } else if (auto n = colour_digit(piece, "9")) {
      style.foreground = basic(*n, true);
    } else if (auto n = colour_digit(piece, "4")) {
      style.background = basic(*n, false);
    } else if (auto n = colour_digit(piece, "10")) {
      style.background = basic(*n, true);
    }
  }
  return style;
}

void for_each_definition(std::string_view text,
                         const std::function<void(std::string_view, std::string_view)>& use) {
  for (auto entry : split(text, ':')) {
    std::size_t equals = entry.find('=');
    // A second "=" drops the whole entry, as there would be two ways to split it.
    if (equals == std::string_view::npos || entry.find('=', equals + 1) != std::string_view::npos)
      continue;
    auto key = entry.substr(0, equals);
    auto value = entry.substr(equals + 1);
    if (key.empty() || value.empty())
      continue;
    use(key, value);
  }
}

bool apply_ls_key(ThemeStyles& styles, std::string_view key, std::string_view value) {
  if (!is_ls_key(key))
    return false;
  // The result of `find_slot` is dereferenced untested, so every key in `kLsKeys` needs a slot in
  // `theme_slots()`.
  styles.*(find_slot(key)->member) = parse_colour_codes(value);
  return true;
}

bool apply_zol_key(ThemeStyles& styles, std::string_view key, std::string_view value) {
  if (key == "sn") {
    auto style = parse_colour_codes(value);
    styles.nb = styles.nk = styles.nm = styles.ng = styles.nh = style;
    return true;
  }
  if (key == "sb") {
    auto style = parse_colour_codes(value);
    styles.ub = styles.uk = styles.um = styles.ug = styles.uh = style;
    return true;
  }
  // The nine shared keys are refused here, so a caller that wants them honoured has to use
  // `apply_ls_key` as well.
  if (is_ls_key(key))
    return false;
  const ThemeSlot* slot = find_slot(key);
  if (!slot)
    return false;
  styles.*(slot->member) = parse_colour_codes(value);
  return true;
}

bool turns_file_types_off(std::string_view zol_colors) {
  return zol_colors == "reset" || zol_colors.starts_with("reset:");
}

}  // namespace kiv::theme
