// Text styles: the colours and attributes of one piece of terminal output, and the piece itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace kiv::text {

/// The 19 kinds of terminal colour, in their fixed order (the order is the variant number).
enum class ColourKind : std::uint8_t {
  Black,
  Red,
  Green,
  Yellow,
  Blue,
  Purple,
  Cyan,
  White,
  BrightBlack,
  BrightRed,
  BrightGreen,
  BrightYellow,
  BrightBlue,
  BrightPurple,
  BrightCyan,
  BrightWhite,
  Indexed,          ///< a palette index 0-255
  Rgb,              ///< three 8-bit components
  TerminalDefault,  ///< the terminal's own default colour
};

/// One terminal colour. Unused components are always zero, so equality is plain member
/// equality: same kind and, for `Indexed` and `Rgb`, the same numbers.
class TermColour {
 public:
  /// A colour without data (every kind but `Indexed` and `Rgb`); implicit so that styles
  /// can be written as `{.foreground = ColourKind::Red}`.
  constexpr TermColour(ColourKind kind) : kind_(kind) {}  // NOLINT(google-explicit-constructor)
  /// Palette colour `index`.
  static constexpr TermColour indexed(std::uint8_t index) {
    TermColour c(ColourKind::Indexed);
    c.a_ = index;
    return c;
  }
  /// True colour.
  static constexpr TermColour rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    TermColour c(ColourKind::Rgb);
    c.a_ = r;
    c.b_ = g;
    c.c_ = b;
    return c;
  }

  constexpr ColourKind kind() const { return kind_; }
  /// The palette index of an `Indexed` colour (0 otherwise).
  constexpr std::uint8_t index() const { return a_; }
  /// The components of an `Rgb` colour (0 otherwise).
  constexpr std::uint8_t red() const { return kind_ == ColourKind::Rgb ? a_ : 0; }
  constexpr std::uint8_t green() const { return b_; }
  constexpr std::uint8_t blue() const { return c_; }

  constexpr bool operator==(const TermColour&) const = default;

 private:
  ColourKind kind_;
  std::uint8_t a_ = 0;
  std::uint8_t b_ = 0;
  std::uint8_t c_ = 0;
};

/// Colours and attributes of a piece of text. A plain value: build it with designated
/// initialisers, e.g. `TextStyle{.foreground = ColourKind::Blue, .bold = true}`.
struct TextStyle {
  std::optional<TermColour> foreground;  ///< absent: leave the terminal's foreground alone
  std::optional<TermColour> background;
  bool bold = false;           ///< SGR 1
  bool dimmed = false;         ///< SGR 2
  bool italic = false;         ///< SGR 3
  bool underline = false;      ///< SGR 4
  bool blink = false;          ///< SGR 5
  bool reverse = false;        ///< SGR 7
  bool hidden = false;         ///< SGR 8
  bool strikethrough = false;  ///< SGR 9

  constexpr bool operator==(const TextStyle&) const = default;
};

/// True when the style has no colour and no flag: writing it needs no escape code.
constexpr bool style_is_plain(const TextStyle& style) {
  return style == TextStyle{};
}

/// A style and a text. The text is either owned by the piece or borrowed from data that
/// outlives it (a constant, or a record that the caller keeps alive while the piece lives).
/// A piece is shown text, or a control sequence that the terminal acts on and does not show
/// (a hyperlink's start and end), which takes no columns.
class StyledText {
 public:
  /// A piece that owns its text.
  StyledText(TextStyle style, std::string text) : style_(style), text_(std::move(text)) {}
  /// A piece that owns its text (from a literal or a view, copied).
  StyledText(TextStyle style, const char* text) : style_(style), text_(std::string(text)) {}
  /// A piece that borrows `text`; the caller keeps the bytes alive as long as the piece.
  static StyledText borrowed(TextStyle style, std::string_view text) {
    return StyledText(style, text, 0);
  }
  /// A control sequence, written as it is without a style; it takes no columns.
  static StyledText sequence(std::string bytes) {
    StyledText piece(TextStyle{}, std::move(bytes));
    piece.shown_ = false;
    return piece;
  }

  const TextStyle& style() const { return style_; }
  std::string_view text() const {
    if (const auto* owned = std::get_if<std::string>(&text_))
      return *owned;
    return std::get<std::string_view>(text_);
  }
  /// False for a control sequence: the terminal shows nothing of it.
  bool is_shown() const { return shown_; }

  bool operator==(const StyledText& other) const {
    return style_ == other.style_ && shown_ == other.shown_ && text() == other.text();
  }

 private:
  StyledText(TextStyle style, std::string_view text, int /*borrow*/) : style_(style), text_(text) {}

  TextStyle style_;
  bool shown_ = true;
  std::variant<std::string, std::string_view> text_;
};

}  // namespace kiv::text
