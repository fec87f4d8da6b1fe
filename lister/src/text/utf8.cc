// Strict UTF-8 decoding of raw bytes.
#include "text/utf8.h"

#include <cstdint>
#include <cstring>

namespace kiv::utf8 {

namespace {

// Stands in for undecodable bytes: `decode` reports it with `valid` false and `to_lossy` writes it
// out. A genuine U+FFFD in the input decodes to the same number, so callers must test `valid`, not
// the code point.
constexpr char32_t REPLACEMENT = 0xFFFD;

bool is_continuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

}  // namespace

Decoded decode(std::string_view bytes, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(bytes[pos]);
  if (lead < 0x80)
    return {lead, 1, true};

  // `need` is the number of bytes still to come after the lead, and `value` starts with the lead's
  // payload bits.
  std::size_t need;
  char32_t value;
  // The second byte has a narrower range after some leads: that is what rules out
  // overlong forms, surrogates and values past U+10FFFF.
  unsigned char second_low = 0x80;
  unsigned char second_high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    value = lead & 0x0F;
    if (lead == 0xE0)
      second_low = 0xA0;
    if (lead == 0xED)
      second_high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    value = lead & 0x07;
    if (lead == 0xF0)
      second_low = 0x90;
    if (lead == 0xF4)
      second_high = 0x8F;
  } else {
    // A stray continuation byte (80 to BF), C0, C1 and F5 to FF can start no character. One byte
    // is consumed, so a caller's loop still advances.
    return {REPLACEMENT, 1, false};
  }

  std::size_t length = 1;
  for (std::size_t i = 0; i < need; ++i) {
    // Input that ends early yields the bytes seen so far: E2 82 at the end gives length 2.
    if (pos + length >= bytes.size())
      return {REPLACEMENT, length, false};
    const auto byte = static_cast<unsigned char>(bytes[pos + length]);
    // A byte that does not fit is left out of `length` and decoded afresh in the next step: in E2
    // 28 the result is length 1, and 28 is then read as "(".
    const bool fits = i == 0 ? byte >= second_low && byte <= second_high : is_continuation(byte);
    if (!fits)
      return {REPLACEMENT, length, false};
    // For C3 A9 the lead leaves 3, and (3 << 6) | 0x29 gives U+00E9.
    value = (value << 6) | (byte & 0x3F);
    ++length;
  }
  return {value, length, true};
}

bool is_valid(std::string_view bytes) {
  for (std::size_t pos = 0; pos < bytes.size();) {
    // Names are mostly ASCII: runs of it need no decoding, eight bytes at a time.
    if (pos + 8 <= bytes.size()) {
      std::uint64_t word;
      // Copying the bytes avoids an unaligned read. The mask tests the top bit of each byte, so
      // byte order does not matter.
      std::memcpy(&word, bytes.data() + pos, sizeof word);
      if ((word & 0x8080808080808080) == 0) {
        pos += 8;
        continue;
      }
    }
    if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const Decoded step = decode(bytes, pos);
    if (!step.valid)
      return false;
    pos += step.length;
  }
  return true;
}

std::string to_lossy(std::string_view bytes) {
  std::string out;
  // Only a first guess: one invalid byte grows to the three bytes of U+FFFD.
  out.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) {
    const Decoded step = decode(bytes, pos);
    if (step.valid)
      out.append(bytes.substr(pos, step.length));
    else
      append(out, REPLACEMENT);
    pos += step.length;
  }
  return out;
}

// The ranges are not checked beyond the length choice, so `cp` must be a Unicode scalar value.
// U+FFFD takes the three-byte branch and becomes EF BF BD.
void append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace kiv::utf8
