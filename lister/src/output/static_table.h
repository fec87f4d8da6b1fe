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

/// The value stored under `key`, or nothing.
template <typename Value, std::size_t N>
constexpr std::optional<Value> table_lookup(const TableEntry<Value> (&table)[N],
                                            std::string_view key) {
  std::size_t low = 0;
  std::size_t high = N;
  while (low < high) {
    std::size_t mid = low + (high - low) / 2;
    if (table[mid].key < key)
      low = mid + 1;
    else
      high = mid;
  }
  if (low < N && table[low].key == key)
    return table[low].value;
  return std::nullopt;
}

}  // namespace kiv::output
