// The room of kept cells.
#include "output/shared_cells.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

namespace kiv::output {

namespace {

// Relaxed order is enough: each room needs a number of its own, and no other memory is published
// through the counter.
std::atomic<std::uint64_t> next_serial{1};

}  // namespace

SharedCells::SharedCells() : serial_(next_serial.fetch_add(1, std::memory_order_relaxed)) {}

std::uint32_t SharedCells::keep(std::string_view bytes) {
  const std::size_t need = sizeof(std::uint32_t) + bytes.size();
  if (need > kLargestBlock)
    return kNone;
  std::lock_guard lock(mutex_);
  // The first call lands here too, as both sizes are still zero. What is left of the previous
  // block is not used again.
  if (used_ + need > block_size_) {
    const std::size_t size = std::max(
        std::bit_ceil(need), count_ == 0 ? kFirstBlock : std::min(2 * block_size_, kLargestBlock));
    // Refusing before anything changes leaves the current block in use, so a smaller cell may
    // still fit.
    if (count_ == kBlocks || allocated_ + size > kCapacity)
      return kNone;
    blocks_[count_++] = std::make_unique_for_overwrite<char[]>(size);
    block_size_ = size;
    allocated_ += size;
    used_ = 0;
  }
  char* at = blocks_[count_ - 1].get() + used_;
  const auto size = static_cast<std::uint32_t>(bytes.size());
  std::memcpy(at, &size, sizeof size);
  std::memcpy(at + sizeof size, bytes.data(), bytes.size());
  // Block 2 at offset 100 gives 2 * 65536 + 100 = 131172.
  const auto reference = static_cast<std::uint32_t>((count_ - 1) << kOffsetBits | used_);
  used_ += need;
  return reference;
}

std::string_view SharedCells::bytes_of(std::uint32_t reference) const {
  // A block is filled in before any reference into it is handed out, and never moves: no
  // lock is needed.
  const char* at = blocks_[reference >> kOffsetBits].get() + (reference & (kLargestBlock - 1));
  // The length may lie at an unaligned offset, so it is copied out rather than read in place.
  std::uint32_t size = 0;
  std::memcpy(&size, at, sizeof size);
  return {at + sizeof size, size};
}

}  // namespace kiv::output
