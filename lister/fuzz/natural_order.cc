// Natural-order comparison on the input's names, and the sort keys that stand in for it.
//
// Input: names separated by NUL bytes (the first sixteen are compared).
//
// Expected: both comparisons are strict weak orderings on the names (irreflexive,
// antisymmetric, transitive, with transitive equivalence) and agree with a plain reading of
// the rules on whole decoded texts; names equal when case counts are equal when it does not;
// comparing two names' sort keys byte by byte gives the comparison of the names.
#include <compare>
#include <cstdint>
#include <string>
#include <vector>

#include <utf8proc.h>

#include "fuzz/fuzz.h"
#include "text/natural_order.h"
#include "text/utf8.h"

namespace {

constexpr std::size_t kMostNames = 16;

// The characters of `text`, each replaced by its full lower-case mapping when `lower` is set:
// the simple mapping, except that U+0130 becomes "i" and U+0307.
std::u32string characters(std::string_view text, bool lower) {
  std::u32string out;
  for (std::size_t pos = 0; pos < text.size();) {
    const kiv::utf8::Decoded step = kiv::utf8::decode(text, pos);
    pos += step.length;
    if (lower && step.code_point == 0x130) {
      out += U"i\u0307";
    } else if (lower) {
      out +=
          static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(step.code_point)));
    } else {
      out += step.code_point;
    }
  }
  return out;
}

bool is_digit(char32_t c) {
  return c >= '0' && c <= '9';
}

// The comparison as its rules read, on whole texts.
int reference_compare(const std::u32string& a, const std::u32string& b) {
  std::size_t i = 0;
  std::size_t j = 0;
  for (;;) {
    while (i < a.size() && kiv::is_white_space(a[i]))
      ++i;
    while (j < b.size() && kiv::is_white_space(b[j]))
      ++j;
    if (j == b.size())
      return i == a.size() ? 0 : 1;
    if (i == a.size())
      return -1;
    if (!is_digit(a[i]) || !is_digit(b[j])) {
      if (a[i] != b[j])
        return a[i] < b[j] ? -1 : 1;
      ++i;
      ++j;
      continue;
    }
    std::size_t end_a = i;
    std::size_t end_b = j;
    while (end_a < a.size() && is_digit(a[end_a]))
      ++end_a;
    while (end_b < b.size() && is_digit(b[end_b]))
      ++end_b;
    const std::u32string_view run_a(a.data() + i, end_a - i);
    const std::u32string_view run_b(b.data() + j, end_b - j);
    if (run_a[0] != '0' && run_b[0] != '0' && run_a.size() != run_b.size())
      return run_a.size() < run_b.size() ? -1 : 1;
    // Equal lengths, or a leading zero: the first differing digit, then the shorter first.
    if (const int order = run_a.compare(run_b); order != 0)
      return order < 0 ? -1 : 1;
    i = end_a;
    j = end_b;
  }
}

int sign(std::weak_ordering order) {
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

std::string describe(const char* what, std::string_view a, std::string_view b) {
  return std::string(what) + ": \"" + fuzz::printable(a) + "\" and \"" + fuzz::printable(b) + "\"";
}

void check_order(const std::vector<std::string_view>& names, bool ignore_case) {
  const std::size_t n = names.size();
  std::vector<int> order(n * n);
  std::vector<std::string> keys(n);
  std::vector<std::u32string> texts(n);
  for (std::size_t i = 0; i < n; ++i) {
    kiv::append_natural_sort_key(names[i], ignore_case, keys[i]);
    // The key is written into room made for three bytes per byte of the name.
    FUZZ_CHECK(keys[i].size() <= 3 * names[i].size(), fuzz::printable(names[i]));
    texts[i] = characters(names[i], ignore_case);
  }
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      const std::weak_ordering result = ignore_case
                                            ? kiv::natural_compare_ignore_case(names[i], names[j])
                                            : kiv::natural_compare(names[i], names[j]);
      order[i * n + j] = sign(result);
      FUZZ_CHECK(sign(keys[i] <=> keys[j]) == order[i * n + j],
                 describe("the sort keys order differently", names[i], names[j]));
      FUZZ_CHECK(reference_compare(texts[i], texts[j]) == order[i * n + j],
                 describe("not as the rules say", names[i], names[j]));
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    FUZZ_CHECK(order[i * n + i] == 0, describe("not equal to itself", names[i], names[i]));
    for (std::size_t j = 0; j < n; ++j) {
      const int ij = order[i * n + j];
      FUZZ_CHECK(ij == -order[j * n + i], describe("not antisymmetric", names[i], names[j]));
      for (std::size_t k = 0; k < n; ++k) {
        const int jk = order[j * n + k];
        const int ik = order[i * n + k];
        // i <= j <= k gives i <= k, and i == k only when i == j == k.
        if (ij <= 0 && jk <= 0)
          FUZZ_CHECK(ik <= 0 && (ik < 0 || (ij == 0 && jk == 0)),
                     describe("not transitive", names[i], names[k]) + " through \"" +
                         fuzz::printable(names[j]) + "\"");
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string_view> names = fuzz::split(fuzz::as_text(data, size));
  if (names.size() > kMostNames)
    names.resize(kMostNames);
  check_order(names, false);
  check_order(names, true);
  for (const std::string_view a : names) {
    for (const std::string_view b : names) {
      if (kiv::natural_compare(a, b) == 0)
        FUZZ_CHECK(kiv::natural_compare_ignore_case(a, b) == 0,
                   describe("equal only when case counts", a, b));
    }
  }
  return 0;
}
