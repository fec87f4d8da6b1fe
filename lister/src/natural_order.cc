// Natural-order comparison of names.
#include "natural_order.h"

#include <utf8proc.h>

#include <algorithm>

#include "utf8.h"

namespace kiv {

namespace {

// Reads the characters of a text one at a time; ASCII needs no decoder call.
class Chars {
 public:
  explicit Chars(std::string_view text) : text_(text) { load(); }
  bool done() const { return pos_ >= text_.size(); }
  char32_t peek() const { return current_; }
  void advance() {
    pos_ += length_;
    load();
  }

 private:
  void load() {
    if (done())
      return;
    const auto lead = static_cast<unsigned char>(text_[pos_]);
    if (lead < 0x80) {
      current_ = lead;
      length_ = 1;
      return;
    }
    const utf8::Decoded step = utf8::decode(text_, pos_);
    current_ = step.code_point;
    length_ = step.length;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t length_ = 0;
  char32_t current_ = 0;
};

constexpr char32_t kCapitalIWithDot = 0x0130;
constexpr char32_t kCombiningDotAbove = 0x0307;

// The full lower-case mapping, produced while reading. The mapping differs from the simple
// one (which utf8proc gives) for one character only: U+0130 becomes "i" and U+0307. The other
// differences in the Unicode data depend on context or language, which this mapping ignores.
class LowerChars {
 public:
  explicit LowerChars(std::string_view text) : source_(text) { load(); }
  bool done() const { return source_.done(); }
  char32_t peek() const { return current_; }
  void advance() {
    if (source_.peek() == kCapitalIWithDot && !second_half_) {
      second_half_ = true;
      current_ = kCombiningDotAbove;
      return;
    }
    second_half_ = false;
    source_.advance();
    load();
  }

 private:
  void load() {
    if (done())
      return;
    const char32_t c = source_.peek();
    if (c < 0x80)
      current_ = (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
    else if (c == kCapitalIWithDot)
      current_ = 'i';
    else
      current_ = static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c)));
  }

  Chars source_;
  char32_t current_ = 0;
  bool second_half_ = false;
};

bool is_digit(char32_t c) {
  return c >= '0' && c <= '9';
}

template <typename Cursor>
bool digit_at(const Cursor& cursor) {
  return !cursor.done() && is_digit(cursor.peek());
}

template <typename Cursor>
void skip_white_space(Cursor& cursor) {
  while (!cursor.done() && is_white_space(cursor.peek()))
    cursor.advance();
}

// Runs without a leading zero: the longer run is the bigger number; runs of one length are
// decided by their first differing digit.
template <typename Cursor>
std::weak_ordering compare_right_aligned(Cursor& a, Cursor& b) {
  std::weak_ordering bias = std::weak_ordering::equivalent;
  for (;;) {
    const bool more_a = digit_at(a);
    const bool more_b = digit_at(b);
    if (!more_a && !more_b)
      return bias;
    if (!more_a)
      return std::weak_ordering::less;
    if (!more_b)
      return std::weak_ordering::greater;
    if (bias == std::weak_ordering::equivalent)
      bias = a.peek() <=> b.peek();
    a.advance();
    b.advance();
  }
}

// Runs with a leading zero compare like fractions: digit by digit, a proper prefix first.
template <typename Cursor>
std::weak_ordering compare_left_aligned(Cursor& a, Cursor& b) {
  for (;;) {
    const bool more_a = digit_at(a);
    const bool more_b = digit_at(b);
    if (!more_a && !more_b)
      return std::weak_ordering::equivalent;
    if (!more_a)
      return std::weak_ordering::less;
    if (!more_b)
      return std::weak_ordering::greater;
    if (a.peek() != b.peek())
      return a.peek() <=> b.peek();
    a.advance();
    b.advance();
  }
}

template <typename Cursor>
std::weak_ordering compare_natural(Cursor a, Cursor b) {
  for (;;) {
    skip_white_space(a);
    skip_white_space(b);
    if (b.done())
      return a.done() ? std::weak_ordering::equivalent : std::weak_ordering::greater;
    if (a.done())
      return std::weak_ordering::less;
    const char32_t x = a.peek();
    const char32_t y = b.peek();
    if (is_digit(x) && is_digit(y)) {
      const std::weak_ordering runs =
          (x != '0' && y != '0') ? compare_right_aligned(a, b) : compare_left_aligned(a, b);
      if (runs != std::weak_ordering::equivalent)
        return runs;
      continue;
    }
    if (x != y)
      return x <=> y;
    a.advance();
    b.advance();
  }
}

// Equal ASCII bytes that are not digits compare equal either way (and equal blanks are skipped
// on both sides alike), so a shared prefix of them is passed over in one quick scan. It stops
// before a digit: a digit run must be compared from its start.
std::size_t plain_common_prefix(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t i = 0;
  while (i < n && a[i] == b[i] && static_cast<unsigned char>(a[i]) < 0x80 && !is_digit(a[i]))
    ++i;
  return i;
}

}  // namespace

bool is_white_space(char32_t c) {
  if (c <= 0x20)
    return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  if (c < 0x85)
    return false;
  switch (c) {
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::weak_ordering natural_compare(std::string_view a, std::string_view b) {
  const std::size_t skip = plain_common_prefix(a, b);
  return compare_natural(Chars(a.substr(skip)), Chars(b.substr(skip)));
}

std::weak_ordering natural_compare_ignore_case(std::string_view a, std::string_view b) {
  const std::size_t skip = plain_common_prefix(a, b);
  return compare_natural(LowerChars(a.substr(skip)), LowerChars(b.substr(skip)));
}

}  // namespace kiv
