#include "text/natural_order.h"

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

// The sort keys must order every pair of names exactly as the comparison does: random names
// from an alphabet of digits (leading zeros, long runs), letters in both cases, blanks of
// several kinds, characters whose lower case is longer or outside ASCII, and invalid bytes.
TEST(NaturalSortKey, OrdersAsTheComparison) {
  const std::vector<std::string> alphabet = {
      "0",      "00",       "1",      "2",          "9",      "10",     "a",      "A",
      "b",      "Z",        "z",      "_",          ".",      "-",      " ",      "\t",
      "\u00a0", "\u3000",   "\u0130", "i",          "\u0307", "\u00c4", "\u00e4", "\u03a3",
      "\u03c3", "\u0661",   "\u00ff", "\U0001F600", "\u212a", "k",      "\u0085", "\u2000",
      "\xff",   "\xe2\x82", "~",      "/"};
  std::mt19937 random(7);
  std::uniform_int_distribution<std::size_t> length(0, 8);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<int> rare(0, 40);
  std::vector<std::string> names(400);
  for (std::string& name : names) {
    for (std::size_t i = length(random); i > 0; --i)
      name += alphabet[pick(random)];
    // Now and then a run too long for the one-byte length, or two of them side by side.
    if (rare(random) == 0)
      name += std::string(255 + static_cast<std::size_t>(rare(random)), '7');
    if (rare(random) == 0)
      name.insert(0, std::string(300, '1'));
  }
  names.push_back(std::string(254, '3'));
  names.push_back(std::string(255, '3'));
  names.push_back(std::string(256, '2'));
  names.push_back("");
  for (const bool ignore_case : {false, true}) {
    std::vector<std::string> keys;
    for (const std::string& name : names) {
      std::string key = "prefix kept";
      append_natural_sort_key(name, ignore_case, key);
      keys.push_back(key.substr(11));
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
      for (std::size_t j = 0; j < names.size(); ++j) {
        const std::weak_ordering expected = ignore_case
                                                ? natural_compare_ignore_case(names[i], names[j])
                                                : natural_compare(names[i], names[j]);
        const std::weak_ordering got = std::string_view(keys[i]).compare(keys[j]) <=> 0;
        ASSERT_STREQ(name_of(expected), name_of(got))
            << (ignore_case ? "ignoring case: '" : "'") << names[i] << "' against '" << names[j]
            << "'";
      }
    }
  }
}

TEST(NaturalSortKey, Cases) {
  const std::vector<Case> cases = {
      {"file2", "file10", kLess},   {"007", "7", kLess},        {"0", "00", kLess},
      {"01", "001", kGreater},      {"1 0", "10", kLess},       {"a b", "ab", kEqual},
      {"a0b", "a00", kLess},        {"a1", "aa", kLess},        {"a", "a0", kLess},
      {"FILE10", "file10", kEqual}, {"apple", "Banana", kLess},
  };
  for (const Case& c : cases) {
    std::string a;
    std::string b;
    append_natural_sort_key(c.a, true, a);
    append_natural_sort_key(c.b, true, b);
    EXPECT_STREQ(name_of(c.expected), name_of(std::string_view(a).compare(b) <=> 0))
        << "'" << c.a << "' against '" << c.b << "'";
  }
}

}  // namespace
}  // namespace kiv
