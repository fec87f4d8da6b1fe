// Texts in shared blocks: what is written comes out whole, in the pieces asked for, and the
// blocks a written text gives back are the next text's.
#include "text/block_text.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kiv::text {
namespace {

// A text of `size` bytes that shows where each byte was.
std::string numbered(std::size_t size) {
  std::string text;
  for (std::size_t i = 0; text.size() < size; ++i)
    text += std::to_string(i) + ",";
  text.resize(size);
  return text;
}

TEST(BlockText, WritesWhatItWasGivenInThePiecesAsked) {
  constexpr std::size_t kBlock = BlockStore::kBlockBytes;
  BlockStore store;
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{1}, kBlock - 1, kBlock, kBlock + 1, 3 * kBlock + 17}) {
    const std::string whole = numbered(size);
    BlockText text(store);
    // Written in pieces of odd sizes that straddle the blocks.
    for (std::size_t at = 0; at < whole.size(); at += 1000)
      ASSERT_FALSE(text.write(std::string_view(whole).substr(at, 1000)));
    ASSERT_EQ(size, text.size());
    std::string out;
    StringSink sink(out);
    // Read back up to points inside, at and past the ends of blocks.
    for (const std::size_t to : {std::size_t{5}, kBlock - 3, kBlock, 2 * kBlock + 1, size})
      ASSERT_FALSE(text.write_to(sink, to));
    EXPECT_EQ(whole, out) << size << " bytes";
  }
}

TEST(BlockText, TheBlocksOfAWrittenTextAreTheNextOnes) {
  constexpr std::size_t kBlock = BlockStore::kBlockBytes;
  BlockStore store;
  const auto blocks_taken = [&] {
    std::vector<std::unique_ptr<char[]>> taken;
    std::set<const char*> addresses;
    for (int i = 0; i < 3; ++i) {
      taken.push_back(store.take());
      addresses.insert(taken.back().get());
    }
    for (std::unique_ptr<char[]>& block : taken)
      store.give(std::move(block));
    return addresses;
  };
  {
    BlockText text(store);
    ASSERT_FALSE(text.write(numbered(3 * kBlock)));
  }
  const std::set<const char*> first = blocks_taken();
  {
    BlockText text(store);
    ASSERT_FALSE(text.write(numbered(3 * kBlock)));
    std::string out;
    StringSink sink(out);
    ASSERT_FALSE(text.write_to(sink, text.size()));
  }
  // Three texts of three blocks each, one after the other, made three blocks in all.
  EXPECT_EQ(first, blocks_taken());
}

}  // namespace
}  // namespace kiv::text
