// Natural-order comparison of names.
#include "text/natural_order.h"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "text/utf8.h"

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

// Sort keys. A character that is not a digit is written as its UTF-8 bytes, whose byte order
// is the code point order. A digit run is written as a marker, which is an ASCII digit itself,
// so that against any other character it sorts as the run's first digit would (no character
// lies between "0" and "9"), followed by what decides between two runs of its kind:
// - a run that starts with "0" (compared digit by digit, a shorter prefix first): the marker
//   "0", its digits and a byte below every digit;
// - any other run (the longer the greater, then digit by digit): the marker "1", its length
//   and its digits.
// Runs of the first kind sort before those of the second, as their first digits do. Skipped
// white space leaves nothing, but the run before it has ended.
constexpr unsigned char kZeroRun = '0';
constexpr unsigned char kNumberRun = '1';
constexpr unsigned char kZeroRunEnd = 0;
// Lengths below this take one byte; longer ones this byte and eight more, big-endian.
constexpr unsigned char kLongRun = 0xFF;

// Writes the key through a pointer into room made beforehand: no byte of a text gives more
// than three bytes of key (a stray byte becomes U+FFFD, a one-digit run three bytes, U+0130
// lowers to three bytes), and a run too long for the one-byte length is long enough to pay
// for its wider one.
class KeyWriter {
 public:
  explicit KeyWriter(char* out) : out_(out) {}
  char* end() const { return out_; }
  void byte(unsigned char b) { *out_++ = static_cast<char>(b); }
  void bytes(std::string_view text) {
    std::memcpy(out_, text.data(), text.size());
    out_ += text.size();
  }
  void character(char32_t c) {
    if (c < 0x80) {
      byte(static_cast<unsigned char>(c));
    } else if (c < 0x800) {
      byte(static_cast<unsigned char>(0xC0 | (c >> 6)));
      byte(static_cast<unsigned char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      byte(static_cast<unsigned char>(0xE0 | (c >> 12)));
      byte(static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F)));
      byte(static_cast<unsigned char>(0x80 | (c & 0x3F)));
    } else {
      byte(static_cast<unsigned char>(0xF0 | (c >> 18)));
      byte(static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F)));
      byte(static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F)));
      byte(static_cast<unsigned char>(0x80 | (c & 0x3F)));
    }
  }
  void run_length(std::size_t length) {
    if (length < kLongRun) {
      byte(static_cast<unsigned char>(length));
      return;
    }
    byte(kLongRun);
    for (int shift = 56; shift >= 0; shift -= 8)
      byte(static_cast<unsigned char>((static_cast<std::uint64_t>(length) >> shift) & 0xFF));
  }

 private:
  char* out_;
};

constexpr std::size_t kMostKeyBytesPerByte = 3;

// What an ASCII byte that is not a digit becomes in a key, looked up rather than tested: its
// own value (lowered, when case is ignored), or nothing for white space, marked by a value
// that no ASCII byte has.
constexpr unsigned char kSkipped = 0xFF;

constexpr std::array<unsigned char, 128> ascii_key_bytes(bool lowered) {
  std::array<unsigned char, 128> table{};
  for (std::size_t b = 0; b < table.size(); ++b) {
    const auto c = static_cast<unsigned char>(b);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D))
      table[b] = kSkipped;
    else if (lowered && c >= 'A' && c <= 'Z')
      table[b] = static_cast<unsigned char>(c + ('a' - 'A'));
    else
      table[b] = c;
  }
  return table;
}

constexpr std::array<unsigned char, 128> kAsciiAsIs = ascii_key_bytes(false);
constexpr std::array<unsigned char, 128> kAsciiLowered = ascii_key_bytes(true);

// Reads the text byte by byte: only a byte outside ASCII needs the decoder and the Unicode
// lower-case mapping. Digits and the blanks of ASCII are single bytes, and no other character
// maps to one of them, so a digit run is a run of digit bytes.
void append_key(std::string_view text, bool ignore_case, KeyWriter& key) {
  const std::array<unsigned char, 128>& ascii = ignore_case ? kAsciiLowered : kAsciiAsIs;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte >= 0x80) {
      const utf8::Decoded step = utf8::decode(text, pos);
      pos += step.length;
      char32_t c = step.code_point;
      if (ignore_case) {
        if (c == kCapitalIWithDot) {
          key.byte('i');
          key.character(kCombiningDotAbove);
          continue;
        }
        c = static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c)));
      }
      if (!is_white_space(c))
        key.character(c);
      continue;
    }
    if (!is_digit(byte)) {
      ++pos;
      const unsigned char out = ascii[byte];
      if (out != kSkipped)
        key.byte(out);
      continue;
    }
    std::size_t end = pos;
    while (end < text.size() && is_digit(static_cast<unsigned char>(text[end])))
      ++end;
    const std::string_view run = text.substr(pos, end - pos);
    pos = end;
    if (run[0] == '0') {
      key.byte(kZeroRun);
      key.bytes(run);
      key.byte(kZeroRunEnd);
    } else {
      key.byte(kNumberRun);
      key.run_length(run.size());
      key.bytes(run);
    }
  }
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

void append_natural_sort_key(std::string_view text, bool ignore_case, std::string& key) {
  const std::size_t start = key.size();
  key.resize(start + kMostKeyBytesPerByte * text.size());
  KeyWriter writer(key.data() + start);
  append_key(text, ignore_case, writer);
  key.resize(static_cast<std::size_t>(writer.end() - key.data()));
}

}  // namespace kiv
