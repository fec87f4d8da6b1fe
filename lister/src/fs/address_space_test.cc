// Thread and arena counts under a limited address space.
#include "fs/address_space.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

constexpr std::uint64_t kMiB = 1u << 20;

TEST(AddressSpace, ThreadsAndArenasShrinkWithTheLimit) {
  struct Case {
    std::optional<std::uint64_t> limit;
    unsigned threads;  // of 15 wanted
    std::optional<unsigned> arenas;
  };
  const Case cases[] = {
      {std::nullopt, 15, std::nullopt},  // no limit: one worker per CPU, glibc's arenas
      {4096 * kMiB, 15, 8},              // ample: never more than 8 arenas
      {1000 * kMiB, 15, 1},              // a quarter holds one 128 MiB reservation
      {600 * kMiB, 15, 1},
      {300 * kMiB, 9, 1},
      {64 * kMiB, 2, 1},
      {8 * kMiB, 1, 1},  // always a worker and the main arena
      {0, 1, 1},
  };
  for (const Case& c : cases) {
    const std::string what = c.limit ? std::to_string(*c.limit / kMiB) + " MiB" : "none";
    EXPECT_EQ(c.threads, threads_within(15, c.limit)) << what;
    EXPECT_EQ(c.arenas, arenas_within(c.limit)) << what;
  }
  EXPECT_EQ(1u, threads_within(0, std::nullopt));
  EXPECT_EQ(3u, threads_within(3, 300 * kMiB));
}

}  // namespace
}  // namespace kiv
