// Texts in shared blocks.
#include "text/block_text.h"

#include <algorithm>
#include <cstring>

namespace kiv::text {

// Text sits in fixed-size blocks from a shared free list, and a block goes back there once it is
// read out or its text is destroyed. A text can be filled by write and drained by write_to in
// turns. The mutex guards only the free list.
std::unique_ptr<char[]> BlockStore::take() {
  {
    const std::lock_guard<std::mutex> hold(lock_);
    if (!free_.empty()) {
      std::unique_ptr<char[]> block = std::move(free_.back());
      free_.pop_back();
      return block;
    }
  }
  // The lock is already released here, so other threads do not wait for the allocation.
  return std::make_unique_for_overwrite<char[]>(kBlockBytes);
}

void BlockStore::give(std::unique_ptr<char[]> block) {
  const std::lock_guard<std::mutex> hold(lock_);
  free_.push_back(std::move(block));
}

BlockText::~BlockText() {
  for (std::unique_ptr<char[]>& block : blocks_) {
    if (block)
      store_->give(std::move(block));
  }
}

std::error_code BlockText::write(std::string_view text) {
  constexpr std::size_t kBlock = BlockStore::kBlockBytes;
  while (!text.empty()) {
    const std::size_t used = size_ % kBlock;
    // Blocks given back still count: with one full block drained, 8192 / 8192 equals 1 + 0, so a
    // new block is taken.
    if (used == 0 && size_ / kBlock == given_ + blocks_.size())
      blocks_.push_back(store_->take());
    const std::size_t count = std::min(text.size(), kBlock - used);
    std::memcpy(blocks_.back().get() + used, text.data(), count);
    size_ += count;
    text.remove_prefix(count);
  }
  return {};
}

std::error_code BlockText::write_to(TextSink& out, std::size_t to) {
  constexpr std::size_t kBlock = BlockStore::kBlockBytes;
  to = std::min(to, size_);
  while (written_ < to) {
    const std::size_t block = written_ / kBlock;
    const std::size_t at = written_ % kBlock;
    const std::size_t count = std::min(to - written_, kBlock - at);
    const char* bytes = blocks_[block - given_].get() + at;
    if (std::error_code error = out.write(std::string_view(bytes, count)))
      return error;
    // Counted only once the sink accepts the piece, so a call after an error starts with that
    // piece again.
    written_ += count;
    // A block read to its end is not read again.
    while (given_ < written_ / kBlock) {
      store_->give(std::move(blocks_.front()));
      blocks_.erase(blocks_.begin());
      ++given_;
    }
  }
  return {};
}

}  // namespace kiv::text
