// The reserve that libgit2's allocations fall back on.
#include "fs/feature/git_memory.h"

#include <array>
#include <cstdint>

#include <gtest/gtest.h>

namespace kiv::fs::feature {
namespace {

TEST(AllocationReserve, HandsOutAlignedZeroedBlocksUntilSpent) {
  alignas(std::max_align_t) std::array<std::byte, 256> buffer{};
  AllocationReserve reserve(buffer.data(), buffer.size());
  void* first = reserve.take(10);
  void* second = reserve.take(40);
  ASSERT_NE(nullptr, first);
  ASSERT_NE(nullptr, second);
  EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(first) % alignof(std::max_align_t));
  EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(second) % alignof(std::max_align_t));
  EXPECT_EQ(10u, AllocationReserve::size_of(first));
  EXPECT_EQ(40u, AllocationReserve::size_of(second));
  // Blocks never overlap: the first's rounded size lies before the second's header.
  EXPECT_GE(static_cast<std::byte*>(second) - static_cast<std::byte*>(first),
            static_cast<std::ptrdiff_t>(16 + alignof(std::max_align_t)));
  EXPECT_TRUE(reserve.holds(first));
  EXPECT_TRUE(reserve.holds(second));
  const int elsewhere = 0;
  EXPECT_FALSE(reserve.holds(&elsewhere));
  // What is left cannot hold a block this size with its header; a smaller one still fits.
  EXPECT_EQ(nullptr, reserve.take(200));
  EXPECT_NE(nullptr, reserve.take(8));
  EXPECT_EQ(nullptr, reserve.take(SIZE_MAX));
}

TEST(AllocationReserve, WithoutABufferHoldsNothing) {
  AllocationReserve reserve(nullptr, 0);
  EXPECT_EQ(nullptr, reserve.take(1));
  EXPECT_FALSE(reserve.holds(&reserve));
}

}  // namespace
}  // namespace kiv::fs::feature
