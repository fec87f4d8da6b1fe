// Read-only lookup tables fixed at build time: sorted arrays searched by bisection, checked
// for order by the compiler, with no start-up cost and no allocation.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace kiv::output {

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

/// The value stored under `key`, or nothing.
template <typename Value, std::size_t N>
constexpr std::optional<Value> table_lookup(const TableEntry<Value> (&table)[N],
                                            std::string_view key) {
  std::size_t low = 0;
  std::size_t high = N;
  while (low < high) {
    const std::size_t mid = low + (high - low) / 2;
    const int order = compare_key_bytes(table[mid].key, key);
    if (order == 0)
      return table[mid].value;
    if (order < 0)
      low = mid + 1;
    else
      high = mid;
  }
  return std::nullopt;
}

}  // namespace kiv::output
