// The room of kept cells: what is kept reads back, from any thread, until the room is full.
#include "output/shared_cells.h"

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace kiv::output {
namespace {

// Cells kept on several threads at once read back whole, across the room's blocks, and once
// the room is full nothing more is kept while what was kept still reads back.
TEST(SharedCells, KeptBytesReadBackUntilTheRoomIsFull) {
  SharedCells cells;
  constexpr std::size_t kThreads = 4;
  const auto cell_of = [](std::size_t t, std::size_t i) {
    return std::to_string(t) + ":" + std::to_string(i) + std::string(i % 200, 'x');
  };
  std::vector<std::vector<std::uint32_t>> kept(kThreads);
  std::vector<std::vector<std::size_t>> mismatches(kThreads);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t i = 0;; ++i) {
        const std::uint32_t reference = cells.keep(cell_of(t, i));
        if (reference == SharedCells::kNone)
          break;
        kept[t].push_back(reference);
        // Read back while the other threads keep theirs, in the same block.
        const std::size_t earlier = i / 2;
        if (cells.bytes_of(kept[t][earlier]) != cell_of(t, earlier))
          mismatches[t].push_back(earlier);
      }
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  std::size_t bytes = 0;
  for (std::size_t t = 0; t < kThreads; ++t) {
    EXPECT_TRUE(mismatches[t].empty()) << "thread " << t;
    for (std::size_t i = 0; i < kept[t].size(); ++i) {
      ASSERT_EQ(cell_of(t, i), cells.bytes_of(kept[t][i])) << "thread " << t << ", cell " << i;
      bytes += cell_of(t, i).size();
    }
  }
  // Most of the mebibyte is used before the room refuses.
  EXPECT_GT(bytes, 900u * 1024);
  EXPECT_LE(bytes, 1024u * 1024);
  EXPECT_EQ(SharedCells::kNone, cells.keep(std::string(300, 'm')));
}

// The blocks start small: a cell larger than the next block gets one of its own size, up to
// the largest block; one larger than that is never kept, and the room stays as it was.
TEST(SharedCells, CellsOfAnySizeUpToTheLargestBlockAreKept) {
  SharedCells cells;
  std::vector<std::pair<std::uint32_t, std::string>> kept;
  for (const std::size_t size : {10, 3000, 20, 65000, 5, 40000, 65532, 1}) {
    const std::string bytes(size, static_cast<char>('a' + kept.size()));
    const std::uint32_t reference = cells.keep(bytes);
    ASSERT_NE(SharedCells::kNone, reference) << size;
    kept.emplace_back(reference, bytes);
  }
  EXPECT_EQ(SharedCells::kNone, cells.keep(std::string(65533, 'x')));
  EXPECT_EQ(SharedCells::kNone, cells.keep(std::string(70000, 'x')));
  kept.emplace_back(cells.keep("after"), "after");
  for (const auto& [reference, bytes] : kept)
    EXPECT_EQ(bytes, cells.bytes_of(reference)) << bytes.size();
}

}  // namespace
}  // namespace kiv::output
