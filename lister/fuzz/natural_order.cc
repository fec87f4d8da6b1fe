// Natural-order comparison on the input's names, and the sort keys that stand in for it.
//
// Input: names separated by NUL bytes (the first sixteen are compared).
//
// Expected: both comparisons are strict weak orderings on the names (irreflexive,
// antisymmetric, transitive, with transitive equivalence); names equal when case counts are
// equal when it does not; comparing two names' sort keys byte by byte gives the comparison
// of the names.
#include <compare>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz.h"
#include "natural_order.h"

namespace {

constexpr std::size_t kMostNames = 16;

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
  for (std::size_t i = 0; i < n; ++i)
    kiv::append_natural_sort_key(names[i], ignore_case, keys[i]);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      const std::weak_ordering result = ignore_case
                                            ? kiv::natural_compare_ignore_case(names[i], names[j])
                                            : kiv::natural_compare(names[i], names[j]);
      order[i * n + j] = sign(result);
      FUZZ_CHECK(sign(keys[i] <=> keys[j]) == order[i * n + j],
                 describe("the sort keys order differently", names[i], names[j]));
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
