// The cells kept once for a table, which the rows made under it point to instead of holding
// their bytes.
#pragma once

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

namespace kiv::output {

/// A capped room of cell bytes, each kept under a small reference. Rows are made on several
/// threads at once and keep a cell here when it came twice in a row of its column; past the
/// cap they hold their cells' bytes again. What is kept is freed only with the room, so the
/// room must outlive every row made with it. Its blocks start small and double, so that the
/// room of a small directory's table costs little.
class SharedCells {
 public:
  /// What `keep` gives when the room is used up.
  static constexpr std::uint32_t kNone = UINT32_MAX;

  SharedCells();
  SharedCells(const SharedCells&) = delete;
  SharedCells& operator=(const SharedCells&) = delete;

  /// The reference of a kept copy of `bytes`, or `kNone` (the room is full, or `bytes` is
  /// larger than its largest block). Safe on several threads at once.
  std::uint32_t keep(std::string_view bytes);
  /// The bytes kept under `reference`, which `keep` gave. Safe on several threads at once, and
  /// beside `keep`.
  std::string_view bytes_of(std::uint32_t reference) const;
  /// Tells this room apart from every other of the process, also one made later at the same
  /// address: references remembered beyond one row are good only in the room of their serial.
  std::uint64_t serial() const { return serial_; }

 private:
  // A reference is its block's number above the offset in the block, which fits the low bits.
  static constexpr unsigned kOffsetBits = 16;
  static constexpr std::size_t kFirstBlock = 2 * 1024;
  static constexpr std::size_t kLargestBlock = std::size_t{1} << kOffsetBits;
  static constexpr std::size_t kCapacity = 1024 * 1024;
  static constexpr std::size_t kBlocks = 20;  // 2 KiB to 32 KiB, then 64 KiB ones: 1 MiB

  const std::uint64_t serial_;
  std::mutex mutex_;
  std::array<std::unique_ptr<char[]>, kBlocks> blocks_;
  std::size_t count_ = 0;
  std::size_t block_size_ = 0;  // of the last block
  std::size_t used_ = 0;        // of the last block
  std::size_t allocated_ = 0;   // all blocks together
};

}  // namespace kiv::output
