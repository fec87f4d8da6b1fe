// Lookups in the build-time tables: the plain bisection and the one narrowed by first byte
// must find every key and nothing else.
#include "text/static_table.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kiv::text {
namespace {

using namespace std::string_view_literals;

constexpr TableEntry<int> kTable[] = {
    {"", 1},      {"\x00z"sv, 2},   {"A", 3},     {"Ab", 4},        {"a", 5},  {"a.b", 6},
    {"ab", 7},    {"abc", 8},       {"b", 9},     {"c++", 10},      {"z", 11}, {"zz", 12},
    {"\x7f", 13}, {"\xc3\xa9", 14}, {"\xff", 15}, {"\xff\xff", 16},
};
static_assert(keys_strictly_sorted(kTable));
constexpr TableEntry<int> kEmpty[] = {{"only", 1}};

// The plain bisection of the whole table, against which the narrowed one is checked.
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

TEST(StaticTable, EveryKeyAndNothingElse) {
  for (const auto& entry : kTable) {
    EXPECT_EQ(entry.value, table_lookup(kTable, entry.key)) << entry.key;
    EXPECT_EQ(entry.value, indexed_table_lookup<kTable>(entry.key)) << entry.key;
  }
  // Random texts from the keys' bytes: both lookups agree, found or not.
  const std::string bytes = "Aabcz.+\x7f\xc3\xa9\xff" + std::string(1, '\0');
  std::mt19937 random(3);
  std::uniform_int_distribution<std::size_t> length(0, 4);
  std::uniform_int_distribution<std::size_t> pick(0, bytes.size() - 1);
  for (int i = 0; i < 5000; ++i) {
    std::string key;
    for (std::size_t n = length(random); n > 0; --n)
      key += bytes[pick(random)];
    EXPECT_EQ(table_lookup(kTable, key), indexed_table_lookup<kTable>(key)) << key;
  }
  EXPECT_EQ(std::nullopt, indexed_table_lookup<kEmpty>(""));
  EXPECT_EQ(std::nullopt, indexed_table_lookup<kEmpty>("onl"));
  EXPECT_EQ(1, indexed_table_lookup<kEmpty>("only"));
}

}  // namespace
}  // namespace kiv::text
