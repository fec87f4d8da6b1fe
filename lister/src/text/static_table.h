// Read-only lookup tables fixed at build time: sorted arrays searched by bisection, checked
// for order by the compiler, with no start-up cost and no allocation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string_view>
#include <type_traits>

namespace kiv::text {

/// One key and its value.
template <typename Value>
struct TableEntry {
  std::string_view key;
  Value value;
};

/// True when the keys are strictly increasing bytewise: a `static_assert` on every table.
template <typename Value, std::size_t N>
constexpr bool keys_strictly_sorted(const TableEntry<Value> (&table)[N]) {
  for (std::size_t i = 1; i < N; ++i) {
    if (!(table[i - 1].key < table[i].key))
      return false;
  }
  return true;
}

/// Bytewise three-way comparison, in line: table keys are short and mostly differ in their
/// first bytes, where a call of the library's comparison would cost more than comparing.
constexpr int compare_key_bytes(std::string_view a, std::string_view b) {
  const std::size_t common = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < common; ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x != y)
      return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

/// Where the keys of a sorted table that begin with each byte value lie: entries
/// `start[b]` to `start[b + 1]` - 1 begin with b, and those before `start[0]` are empty.
template <std::size_t N>
struct FirstByteIndex {
  static_assert(N < 0xFFFF);
  std::array<std::uint16_t, 257> start{};
};

template <typename Value, std::size_t N>
constexpr FirstByteIndex<N> first_byte_index(const TableEntry<Value> (&table)[N]) {
  FirstByteIndex<N> index;
  std::size_t i = 0;
  while (i < N && table[i].key.empty())
    ++i;
  for (std::size_t b = 0; b < 256; ++b) {
    index.start[b] = static_cast<std::uint16_t>(i);
    while (i < N && static_cast<unsigned char>(table[i].key[0]) == b)
      ++i;
  }
  index.start[256] = static_cast<std::uint16_t>(N);
  return index;
}

template <const auto& Table>
inline constexpr auto kFirstByteIndexOf = first_byte_index(Table);

/// The value stored under `key` in the sorted `Table`, or nothing; it bisects only the keys with
/// the first byte of `key`: a few steps instead of a dozen, for the tables asked about every file
/// shown.
template <const auto& Table>
constexpr auto indexed_table_lookup(std::string_view key) {
  constexpr const auto& index = kFirstByteIndexOf<Table>;
  using Value = decltype(Table[0].value);
  std::size_t low = 0;
  std::size_t high = index.start[0];
  if (!key.empty()) {
    const auto first = static_cast<unsigned char>(key[0]);
    low = index.start[first];
    high = index.start[first + 1];
  }
  while (low < high) {
    const std::size_t mid = low + (high - low) / 2;
    const int order = compare_key_bytes(Table[mid].key, key);
    if (order == 0)
      return std::optional<std::remove_cv_t<Value>>(Table[mid].value);
    if (order < 0)
      low = mid + 1;
    else
      high = mid;
  }
  return std::optional<std::remove_cv_t<Value>>();
}

}  // namespace kiv::text
