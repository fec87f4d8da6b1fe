// Text made ahead of its turn on any thread, kept in blocks of one size that a store hands
// out and takes back: whichever thread makes the next text reuses the blocks that the last
// one written gave back, so that the room waiting texts take is what they hold, not what
// each thread once held at most.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <vector>

#include "text/sink.h"

namespace kiv::text {

/// The blocks that texts of one run share; any thread may take and give them.
class BlockStore {
 public:
  static constexpr std::size_t kBlockBytes = 8 * 1024;

  /// A block of `kBlockBytes`: a free one when there is one, else a new one.
  std::unique_ptr<char[]> take();
  /// Takes back a block for the next text.
  void give(std::unique_ptr<char[]> block);

 private:
  std::mutex lock_;
  std::vector<std::unique_ptr<char[]>> free_;
};

/// A text made of blocks of a store, which must outlive it; written by one thread at a time.
class BlockText final : public TextSink {
 public:
  explicit BlockText(BlockStore& store) : store_(&store) {}
  BlockText(BlockText&& other) noexcept = default;
  BlockText& operator=(BlockText&&) = delete;
  ~BlockText() override;

  /// Appends `text`; never fails.
  std::error_code write(std::string_view text) override;
  /// The bytes written so far.
  std::size_t size() const { return size_; }

  /// Writes bytes `from` to `to` - 1 to `out`, where `from` is where the last call ended (0
  /// at first), and gives back the blocks no later call reads.
  std::error_code write_to(TextSink& out, std::size_t to);

 private:
  BlockStore* store_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  // Bytes in all blocks, and the bytes already written out (of which whole blocks are given
  // back: `blocks_` then starts at block `given_`).
  std::size_t size_ = 0;
  std::size_t written_ = 0;
  std::size_t given_ = 0;
};

}  // namespace kiv::text
