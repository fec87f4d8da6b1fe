#include "natural_order.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kiv {
namespace {

const char* name_of(std::weak_ordering o) {
  if (o == std::weak_ordering::less)
    return "less";
  if (o == std::weak_ordering::greater)
    return "greater";
  return "equal";
}

struct Case {
  std::string a;
  std::string b;
  std::weak_ordering expected;
};

constexpr auto kLess = std::weak_ordering::less;
constexpr auto kEqual = std::weak_ordering::equivalent;
constexpr auto kGreater = std::weak_ordering::greater;

TEST(NaturalCompare, Cases) {
  const std::vector<Case> cases = {
      {"file2", "file10", kLess},
      {"file10", "file11", kLess},
      {"file9", "file10", kLess},
      {"file10", "file10", kEqual},
      {"007", "7", kLess},
      {"007", "07", kLess},
      {"0", "00", kLess},
      {"01", "001", kGreater},
      {"1.5", "1.10", kLess},
      {"a b", "ab", kEqual},
      {"", "   ", kEqual},
      {"", "\t\n\u00a0\u3000", kEqual},
      {"", "a", kLess},
      {"a", "", kGreater},
      {"Banana", "apple", kLess},
      {"FILE10", "file10", kLess},
      {"1 0", "10", kLess},
      {"12", "1 2", kGreater},
      {"x 10", "x10", kEqual},
      {"a10b", "a9c", kGreater},
      {"a0b", "a00", kLess},
      {"a", "a0", kLess},
      {"a1", "aa", kLess},  // '1' is below 'a'
      // Arabic-Indic digits are ordinary characters: by code point, not by value.
      {"\u0669", "\u0661\u0660", kGreater},
      {"\u0662", "10", kGreater},
      // White space of every kind is skipped, also the wide ones.
      {"a\u2000b\u205fc", "abc", kEqual},
      {"a\u200bb", "ab", kGreater},  // the zero-width space is not White_Space
      // Invalid bytes read as U+FFFD.
      {"a\xff", "a\xef\xbf\xbd", kEqual},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(name_of(c.expected), name_of(natural_compare(c.a, c.b)))
        << "'" << c.a << "' against '" << c.b << "'";
  }
}

TEST(NaturalCompareIgnoreCase, Cases) {
  const std::vector<Case> cases = {
      {"apple", "Banana", kLess},
      {"FILE10", "file10", kEqual},
      {"File2", "file10", kLess},
      {"ÄPFEL", "äpfel", kEqual},
      // Capital sigma always maps to the small sigma, also at the end of a word.
      {"ΟΔΟΣ", "οδοσ", kEqual},
      {"ΟΔΟΣ", "οδος", kGreater},  // U+03C3 after the final form U+03C2
      // U+0130 lowers to "i" followed by U+0307: it sorts with i, after a plain i.
      {"\u0130", "i\u0307", kEqual},
      {"\u0130", "i", kGreater},
      {"\u0130x", "ix", kGreater},
      {"\u0130", "j", kLess},
      {"\u01305", "i\u030710", kLess},
      {"A 1", "a1", kEqual},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(name_of(c.expected), name_of(natural_compare_ignore_case(c.a, c.b)))
        << "'" << c.a << "' against '" << c.b << "'";
  }
}

// A sort relies on the comparison being a strict weak ordering: less is irreflexive and
// transitive, and "neither is less" is transitive too. Names from a small alphabet make the
// interesting collisions (digit runs, leading zeros, blanks, case pairs) frequent.
template <typename Compare>
void expect_strict_weak_ordering(Compare compare, unsigned seed) {
  const std::vector<std::string> alphabet = {"0", "1",      "2", "9",      "a", "A",      "b",
                                             " ", "\u0130", "i", "\u0307", ".", "\u00a0", "\xff"};
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::size_t> length(0, 6);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::vector<std::string> names(120);
  for (std::string& name : names) {
    for (std::size_t i = length(random); i > 0; --i)
      name += alphabet[pick(random)];
  }
  const std::size_t n = names.size();
  std::vector<std::weak_ordering> order(n * n, kEqual);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j)
      order[i * n + j] = compare(names[i], names[j]);
  }
  const auto at = [&](std::size_t i, std::size_t j) { return order[i * n + j]; };
  for (std::size_t i = 0; i < n; ++i) {
    ASSERT_EQ(at(i, i), kEqual) << "'" << names[i] << "'";
    for (std::size_t j = 0; j < n; ++j) {
      ASSERT_EQ(at(i, j), 0 <=> at(j, i))
          << "asymmetry: '" << names[i] << "' and '" << names[j] << "'";
      for (std::size_t k = 0; k < n; ++k) {
        if (at(i, j) < 0 && at(j, k) < 0) {
          ASSERT_TRUE(at(i, k) < 0)
              << "'" << names[i] << "' < '" << names[j] << "' < '" << names[k] << "'";
        }
        if (at(i, j) == 0 && at(j, k) == 0) {
          ASSERT_EQ(at(i, k), kEqual)
              << "'" << names[i] << "' ~ '" << names[j] << "' ~ '" << names[k] << "'";
        }
      }
    }
  }
}

TEST(NaturalCompare, IsAStrictWeakOrdering) {
  for (unsigned seed = 1; seed <= 5; ++seed)
    expect_strict_weak_ordering(natural_compare, seed);
}

TEST(NaturalCompareIgnoreCase, IsAStrictWeakOrdering) {
  for (unsigned seed = 1; seed <= 5; ++seed)
    expect_strict_weak_ordering(natural_compare_ignore_case, seed);
}

}  // namespace
}  // namespace kiv
