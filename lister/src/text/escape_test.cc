// Name escaping: which characters are escaped, their forms, and how pieces are split.
#include "text/escape.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "text/utf8.h"

namespace kiv::text {
namespace {

constexpr TextStyle kGood{.foreground = ColourKind::Blue};
constexpr TextStyle kBad{.foreground = ColourKind::Red};

struct Piece {
  bool bad;
  std::string text;
  bool operator==(const Piece&) const = default;
};

std::vector<Piece> escape(std::string text) {
  std::vector<StyledText> pieces;
  escape_name(std::move(text), pieces, kGood, kBad);
  std::vector<Piece> out;
  for (const auto& piece : pieces) {
    EXPECT_TRUE(piece.style() == kGood || piece.style() == kBad);
    out.push_back({piece.style() == kBad, std::string(piece.text())});
  }
  return out;
}

void PrintTo(const Piece& piece, std::ostream* os) {
  *os << (piece.bad ? "bad:" : "good:") << piece.text;
}

TEST(EscapeName, SplitsAtControlCharacters) {
  struct Case {
    std::string name;
    std::vector<Piece> pieces;
  };
  const Case cases[] = {
      {"plain.txt", {{false, "plain.txt"}}},
      {"", {{false, ""}}},
      {"a\tb", {{false, "a"}, {true, "\\t"}, {false, "b"}}},
      {"\x1b[31mred", {{true, "\\u{1b}"}, {false, "[31mred"}}},
      {"\n", {{true, "\\n"}}},
      {"\x1b\x1b", {{true, "\\u{1b}"}, {true, "\\u{1b}"}}},
      {"x\r", {{false, "x"}, {true, "\\r"}}},
      {std::string("a\0b", 3), {{false, "a"}, {true, "\\u{0}"}, {false, "b"}}},
      {"\x07\x7f", {{true, "\\u{7}"}, {true, "\\u{7f}"}}},
      {"\x1f", {{true, "\\u{1f}"}}},
      // C1 controls, encoded as two bytes, are escaped too.
      {"a\xc2\x85z", {{false, "a"}, {true, "\\u{85}"}, {false, "z"}}},
      {"\xc2\x9b"
       "2J",
       {{true, "\\u{9b}"}, {false, "2J"}}},
      {"\xc2\x80", {{true, "\\u{80}"}}},
      // Other invisible characters pass through.
      {"no\xc2\xa0"
       "break",
       {{false,
         "no\xc2\xa0"
         "break"}}},
      {"zero\xe2\x80\x8bwidth", {{false, "zero\xe2\x80\x8bwidth"}}},
      {"\xc2\xa0", {{false, "\xc2\xa0"}}},
      // Quotes and backslashes are left alone.
      {"it's \"q\" \\", {{false, "it's \"q\" \\"}}},
      // A raw byte that is no UTF-8 (here the 8-bit CSI) never reaches the terminal as is.
      {"a\x9b"
       "2J",
       {{false,
         "a\xef\xbf\xbd"
         "2J"}}},
      {"\xff\n", {{false, "\xef\xbf\xbd"}, {true, "\\n"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.pieces, escape(c.name)) << c.name;
    // The plain string that messages use holds the same pieces, joined.
    std::string joined;
    for (const Piece& piece : c.pieces)
      joined += piece.text;
    EXPECT_EQ(joined, escaped_text(c.name)) << c.name;
  }
}

TEST(EscapeName, CleanTextIsMovedOrBorrowedNotCopied) {
  std::string long_name(100, 'n');
  const char* data = long_name.data();
  std::vector<StyledText> pieces;
  escape_name(std::move(long_name), pieces, kGood, kBad);
  ASSERT_EQ(1u, pieces.size());
  EXPECT_EQ(data, pieces[0].text().data());

  std::string kept = "kept.txt";
  escape_name_borrowed(kept, pieces, kGood, kBad);
  ASSERT_EQ(2u, pieces.size());
  EXPECT_EQ(kept.data(), pieces[1].text().data());

  escape_name_borrowed("a\tb", pieces, kGood, kBad);
  EXPECT_EQ(5u, pieces.size());
}

// The quick test reads eight bytes at a time: every byte value, at every place in and
// around a word, must be judged as a byte-by-byte reading judges it. A lone byte from 0x80 up
// is no UTF-8 and needs escaping; so do the control characters.
TEST(NeedsNoEscaping, EveryByteAtEveryPlace) {
  for (std::size_t at = 0; at < 19; ++at) {
    for (int value = 0; value < 256; ++value) {
      std::string text(19, 'a');
      text[at] = static_cast<char>(value);
      const bool printable = value >= 0x20 && value < 0x7F;
      EXPECT_EQ(printable, needs_no_escaping(text)) << "byte " << value << " at " << at;
      EXPECT_EQ(value < 0x80, utf8::is_valid(text)) << "byte " << value << " at " << at;
    }
  }
  EXPECT_TRUE(needs_no_escaping("a long name \u00e9t\u00e9 with no control character"));
  EXPECT_FALSE(needs_no_escaping("a long name with a C1 control \u0085 character"));
}

}  // namespace
}  // namespace kiv::text
