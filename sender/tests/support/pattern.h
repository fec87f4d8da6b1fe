// Bytes for a transfer test: a sequence that does not repeat within any size a test sends, so
// that a piece lost, doubled or out of place shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tavo::testing {

/// `size` bytes of a fixed xorshift sequence.
inline std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  uint32_t state = 2463534242u;
  for (char& c : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    c = static_cast<char>(state);
  }
  return bytes;
}

}  // namespace tavo::testing
