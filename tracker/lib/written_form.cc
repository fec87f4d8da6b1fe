// The quick reading of snapshots in the written form.
#include "lib/written_form.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

#include "lib/text.h"

namespace pelto::written {
namespace {

// Whether the text at hand ends before `p + n`: the snapshot may go on in the next piece.
[[gnu::always_inline]] inline bool Cut(const char* p, const char* end, size_t n) {
  return static_cast<size_t>(end - p) < n;
}

// The literal text `word` (its length known when compiled, so compared in a few loads).
template <size_t N>
[[gnu::always_inline]] inline Scan Literal(const char*& p, const char* end, const char (&word)[N]) {
  constexpr size_t n = N - 1;
  if (Cut(p, end, n)) [[unlikely]]
    return std::memcmp(p, word, static_cast<size_t>(end - p)) == 0 ? Scan::Short : Scan::Other;
  if (std::memcmp(p, word, n) != 0)
    return Scan::Other;
  p += n;
  return Scan::Done;
}

// A byte of 0x80 or above in each byte of `word` that is not an ASCII digit.
[[gnu::always_inline]] inline uint64_t NotDigits(uint64_t word) {
  uint64_t high = (word & 0xF0F0F0F0F0F0F0F0u) ^ 0x3030303030303030u;
  // Adding 6 carries a digit's low nibble past 9 into the high one; a carry out of a byte
  // (0xFA and above) only reaches bytes after a non-digit.
  uint64_t carried = ((word + 0x0606060606060606u) & 0xF0F0F0F0F0F0F0F0u) ^ 0x3030303030303030u;
  uint64_t bad = high | carried;
  return (((bad & 0x7F7F7F7F7F7F7F7Fu) + 0x7F7F7F7F7F7F7F7Fu) | bad) & 0x8080808080808080u;
}

// The value of the first `n` (1 to 8) decimal digits of `word`, the first in its lowest byte.
[[gnu::always_inline]] inline uint64_t DigitsValue(uint64_t word, int n) {
  uint64_t v = (word - 0x3030303030303030u) << (8 * (8 - n));  // leading zeros in front
  v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FFu;
  v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFFu;
  return (v * 10000 + (v >> 32)) & 0xFFFFFFFFu;
}

// The integer of `digits` digits that ends at `q` (and `negative`), checked to be in the
// writer's form: no fraction, no exponent, no leading zero, no "-0", and fitting 64 bits.
Scan IntegerEnd(const char*& p, const char* q, const char* first, bool negative, uint64_t value,
                int64_t* out) {
  const size_t digits = static_cast<size_t>(q - first);
  // The general reader says what is wrong, or reads what the writer would write otherwise.
  if (digits == 0 || *q == '.' || *q == 'e' || *q == 'E' || (*first == '0' && digits > 1) ||
      (negative && value == 0))
    return Scan::Other;
  if (value > (negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1))
    return Scan::Other;
  if (out != nullptr)
    *out = negative ? static_cast<int64_t>(0 - value) : static_cast<int64_t>(value);
  p = q;
  return Scan::Done;
}

constexpr uint64_t kTens[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// An integer of more than 16 digits, or one near the end of the text at hand.
[[gnu::noinline]] Scan LongInteger(const char*& p, const char* end, int64_t* out) {
  const char* q = p;
  if (Cut(q, end, 1))
    return Scan::Short;
  const bool negative = *q == '-';
  q += negative;
  const char* first = q;
  uint64_t value = 0;
  for (int chunk = 0;; ++chunk) {
    uint64_t word = 0;
    if (Cut(q, end, 8))
      std::memcpy(&word, q, static_cast<size_t>(end - q));  // the zeros after are no digits
    else
      word = text::Load8(q);
    uint64_t not_digits = NotDigits(word);
    int n = not_digits == 0 ? 8 : std::countr_zero(not_digits) / 8;
    if (q + n == end)
      return Scan::Short;
    if (n > 0) {
      if (chunk == 2 && n > 3)
        return Scan::Other;  // 20 digits or more
      value = value * kTens[n] + DigitsValue(word, n);
    }
    q += n;
    if (n < 8)
      break;
  }
  return IntegerEnd(p, q, first, negative, value, out);
}

// An integer as the writer writes one (see IntegerEnd), eight digits at a time. `out` may be
// null: the number is only checked.
[[gnu::always_inline]] inline Scan Integer(const char*& p, const char* end, int64_t* out) {
  if (Cut(p, end, 18)) [[unlikely]]
    return LongInteger(p, end, out);
  const char* q = p;
  const bool negative = *q == '-';
  q += negative;
  const char* first = q;
  auto digit = [](char c) { return static_cast<unsigned char>(c - '0') < 10; };
  if (digit(q[0]) && !digit(q[1]))  // one digit, as desktops have
    return IntegerEnd(p, q + 1, first, negative, static_cast<uint64_t>(q[0] - '0'), out);
  uint64_t word = text::Load8(q);
  uint64_t not_digits = NotDigits(word);
  uint64_t value;
  if (not_digits != 0) {
    int n = std::countr_zero(not_digits) / 8;
    value = n > 0 ? DigitsValue(word, n) : 0;
    q += n;
  } else {
    value = DigitsValue(word, 8);
    q += 8;
    if (static_cast<unsigned char>(*q - '0') < 10) {  // more than eight digits
      word = text::Load8(q);
      not_digits = NotDigits(word);
      if (not_digits == 0)
        return LongInteger(p, end, out);
      int n = std::countr_zero(not_digits) / 8;
      value = value * kTens[n] + DigitsValue(word, n);
      q += n;
    }
  }
  return IntegerEnd(p, q, first, negative, value, out);
}

// The first byte of `word` that a string cannot take as it is: a control character, a quote,
// a backslash or a byte of a multi-byte sequence; and, unless the text need not be in the
// written form, "<", ">" or "&". 8 when there is none.
[[gnu::always_inline]] inline int FirstSpecial(uint64_t word, bool written) {
  auto below = [](uint64_t w, unsigned char limit) {
    return (w - text::kEachByte * limit) & ~w & (text::kEachByte * 0x80);
  };
  auto equal = [&](unsigned char byte) { return below(word ^ (text::kEachByte * byte), 1); };
  uint64_t special =
      below(word, 0x20) | (word & (text::kEachByte * 0x80)) | equal('"') | equal('\\');
  if (written)
    special |= equal('<') | equal('>') | equal('&');
  return special == 0 ? 8 : std::countr_zero(special) / 8;
}

// A string's contents (the opening quote read) up to and past its closing quote, decoded
// into `out` when it is not null. `written` is cleared when the string is not in the form the
// writer makes (an escape it would not use, a character it would escape).
Scan String(const char*& p, const char* end, std::string* out, bool& written) {
  const char* q = p;
  const char* plain = q;  // the start of the bytes not yet copied
  if (out != nullptr)
    out->clear();
  for (;;) {
    while (!Cut(q, end, 8)) {
      int n = FirstSpecial(text::Load8(q), written);
      q += n;
      if (n < 8)
        break;
    }
    if (Cut(q, end, 1))
      return Scan::Short;
    auto c = static_cast<unsigned char>(*q);
    if (c == '"') {
      if (out != nullptr)
        out->append(plain, q);
      p = q + 1;
      return Scan::Done;
    }
    if (c < 0x20)
      return Scan::Other;  // an error: the general reader words it
    if (c == '<' || c == '>' || c == '&') {
      written = false;
      ++q;
      continue;
    }
    if (c >= 0x80) {
      if (Cut(q, end, 4))
        return Scan::Short;
      text::Decoded d = text::DecodeFront(std::string_view(q, 4));
      if (!d.valid)
        return Scan::Other;  // read as U+FFFD by the general reader
      if (d.rune == 0x2028 || d.rune == 0x2029)
        written = false;
      q += d.size;
      continue;
    }
    if (c != '\\') {
      ++q;  // a plain byte in the last few of the text at hand
      continue;
    }
    // An escape.
    if (Cut(q, end, 6))
      return Scan::Short;
    char decoded = 0;
    switch (q[1]) {
      case '"':
      case '\\':
        decoded = q[1];
        break;
      case 'n':
        decoded = '\n';
        break;
      case 'r':
        decoded = '\r';
        break;
      case 't':
        decoded = '\t';
        break;
      case 'u':
        break;
      default:
        return Scan::Other;  // \/, \b, \f or an error
    }
    if (out != nullptr)
      out->append(plain, q);
    if (decoded != 0) {
      if (out != nullptr)
        *out += decoded;
      q += 2;
      plain = q;
      continue;
    }
    long unit = 0;
    for (int k = 2; k < 6; ++k) {
      int digit = text::DigitValue(q[k]);
      if (digit < 0)
        return Scan::Other;
      if (q[k] >= 'A' && q[k] <= 'F')
        written = false;  // the writer's digits are lower case
      unit = unit * 16 + digit;
    }
    if (unit >= 0xD800 && unit <= 0xDFFF)
      return Scan::Other;  // surrogates: the general reader pairs them
    auto rune = static_cast<char32_t>(unit);
    if (!((rune < 0x20 && rune != '\n' && rune != '\r' && rune != '\t') || rune == '<' ||
          rune == '>' || rune == '&' || rune == 0x2028 || rune == 0x2029))
      written = false;
    if (out != nullptr)
      *out += text::Encode(rune);
    q += 6;
    plain = q;
  }
}

// A time as ParseRfc3339 reads it, through `hour` when the time lies in it.
std::optional<Timestamp> ReadTime(std::string_view text, KnownHour& hour) {
  auto digit = [&](size_t i) {
    return i < text.size() && static_cast<unsigned char>(text[i] - '0') < 10;
  };
  // "YYYY-MM-DDTHH:MM:SS", then a fraction, then the zone.
  if (text.size() >= 20 && text[13] == ':' && text[16] == ':' && digit(14) && digit(15) &&
      digit(17) && digit(18)) {
    size_t zone = 19;
    int32_t nanoseconds = 0;
    if (text[zone] == '.') {
      // Eight digits at a time, then the ninth; digits past the ninth are dropped.
      ++zone;
      uint64_t word = 0;
      std::memcpy(&word, text.data() + zone, std::min<size_t>(text.size() - zone, 8));
      uint64_t not_digits = NotDigits(word);  // the zeros past the text are no digits
      int n = not_digits == 0 ? 8 : std::countr_zero(not_digits) / 8;
      if (n > 0)
        nanoseconds = static_cast<int32_t>(DigitsValue(word, n) * kTens[9 - n]);
      zone += static_cast<size_t>(n);
      if (n == 8 && digit(zone))
        nanoseconds += text[zone++] - '0';
      while (digit(zone))
        ++zone;
    }
    const std::string_view head = text.substr(0, 13), tail = text.substr(zone);
    const int minute = (text[14] - '0') * 10 + (text[15] - '0');
    const int second = (text[17] - '0') * 10 + (text[18] - '0');
    const bool fraction_without_digits = text[19] == '.' && zone == 20;
    if (!fraction_without_digits && minute <= 59 && second <= 59 &&
        hour.key.size() == head.size() + tail.size() && hour.key.starts_with(head) &&
        hour.key.ends_with(tail)) {
      Timestamp t = hour.start;
      t.unix_seconds += minute * 60 + second;
      t.nanoseconds = nanoseconds;
      return t;
    }
  }
  Result<Timestamp> parsed = ParseRfc3339(text);
  if (!parsed)
    return std::nullopt;
  // The hour is kept when its first and its last second read in the same zone.
  std::string first(text.substr(0, 13)), last(first);
  first += ":00:00";
  last += ":59:59";
  std::string_view tail = text.substr(std::min(text.find_first_of("Z+-", 19), text.size()));
  Result<Timestamp> at_first = ParseRfc3339(first + std::string(tail));
  Result<Timestamp> at_last = ParseRfc3339(last + std::string(tail));
  if (at_first && at_last && at_first->zone == parsed->zone && at_first->offset == parsed->offset &&
      at_first->abbreviation == parsed->abbreviation && at_last->zone == parsed->zone &&
      at_last->offset == parsed->offset && at_last->abbreviation == parsed->abbreviation &&
      at_last->unix_seconds - at_first->unix_seconds == 3599) {
    hour.key = std::string(text.substr(0, 13)) + std::string(tail);
    hour.start = std::move(*at_first);
  } else {
    hour.key.clear();
  }
  return std::move(*parsed);
}

// Reads "null" (setting `null`) or a list, "[]" or "[" elements "," ... "]", reading each
// element with `element`, which moves `p` past it.
template <typename Element>
Scan NullOrList(const char*& p, const char* end, bool& null, Element element) {
  null = false;
  if (!Cut(p, end, 1) && *p == 'n') {
    Scan r = Literal(p, end, "null");
    null = r == Scan::Done;
    return r;
  }
  if (Scan r = Literal(p, end, "["); r != Scan::Done)
    return r;
  if (!Cut(p, end, 1) && *p == ']') {
    ++p;
    return Scan::Done;
  }
  for (;;) {
    if (Scan r = element(); r != Scan::Done)
      return r;
    if (Cut(p, end, 1))
      return Scan::Short;
    if (*p == ']') {
      ++p;
      return Scan::Done;
    }
    if (*p != ',')
      return Scan::Other;
    ++p;
  }
}

}  // namespace

// Reads a snapshot written as the writer writes it, from `p` (its opening brace) on, into `s`
// when `build`, else only checks it. On Done, `size` is its length and, after a check,
// `written` says whether writing the record again would give these very bytes.
Scan ReadSnapshot(const char* p, const char* end, Snapshot& s, bool build, KnownHour& hour,
                  bool& written, size_t& size) {
  const char* const start = p;
  written = !build;  // whether the text is in the written form is only asked of a check
  Scan r = Literal(p, end, R"({"Time":")");
  if (r != Scan::Done)
    return r;
  const char* time = p;
  const void* quote = std::memchr(p, '"', std::min<size_t>(static_cast<size_t>(end - p), 64));
  if (quote == nullptr)
    return Cut(p, end, 64) ? Scan::Short : Scan::Other;
  p = static_cast<const char*>(quote);
  std::string_view time_text(time, static_cast<size_t>(p - time));
  if (time_text.find('\\') != std::string_view::npos)
    return Scan::Other;
  std::optional<Timestamp> parsed = ReadTime(time_text, hour);
  if (!parsed)
    return Scan::Other;
  // Written again, the time must give the same text: "+00:00" becomes "Z", say. Only asked
  // when the text is what is wanted.
  if (!build) {
    char again[kRfc3339Size];
    char* again_end = WriteRfc3339(again, *parsed);
    if (again_end == nullptr ||
        std::string_view(again, static_cast<size_t>(again_end - again)) != time_text)
      written = false;
  }
  if (build)
    s.Time = std::move(*parsed);
  if ((r = Literal(p, end, R"(","Windows":)")) != Scan::Done)
    return r;
  size_t windows = 0;
  if (build)
    s.windows_when_empty = EmptyList::Array;
  bool null = false;
  r = NullOrList(p, end, null, [&] {
    Window* w = nullptr;
    if (build) {
      if (windows == s.Windows.size())
        s.Windows.emplace_back();
      w = &s.Windows[windows];
    }
    ++windows;
    Scan read;
    if ((read = Literal(p, end, R"({"ID":)")) != Scan::Done ||
        (read = Integer(p, end, w ? &w->ID : nullptr)) != Scan::Done ||
        (read = Literal(p, end, R"(,"Desktop":)")) != Scan::Done ||
        (read = Integer(p, end, w ? &w->Desktop : nullptr)) != Scan::Done ||
        (read = Literal(p, end, R"(,"Name":")")) != Scan::Done ||
        (read = String(p, end, w ? &w->Name : nullptr, written)) != Scan::Done ||
        (read = Literal(p, end, "}")) != Scan::Done)
      return read;
    return Scan::Done;
  });
  if (r != Scan::Done)
    return r;
  if (build) {
    s.Windows.resize(windows);
    if (null)
      s.windows_when_empty = EmptyList::Null;
  }
  if ((r = Literal(p, end, R"(,"Active":)")) != Scan::Done ||
      (r = Integer(p, end, build ? &s.Active : nullptr)) != Scan::Done ||
      (r = Literal(p, end, R"(,"Visible":)")) != Scan::Done)
    return r;
  if (build) {
    s.Visible.clear();
    s.visible_when_empty = EmptyList::Array;
  }
  r = NullOrList(p, end, null, [&] {
    int64_t id = 0;
    Scan read = Integer(p, end, &id);
    if (read == Scan::Done && build)
      s.Visible.push_back(id);
    return read;
  });
  if (r != Scan::Done)
    return r;
  if (build && null)
    s.visible_when_empty = EmptyList::Null;
  if ((r = Literal(p, end, "}")) != Scan::Done)
    return r;
  size = static_cast<size_t>(p - start);
  return Scan::Done;
}

}  // namespace pelto::written
