// libgit2's allocations, with a reserve for when the system refuses one. libgit2 reports a
// failed allocation by allocating its thread's error record, and when that fails too it
// reports again, until the stack runs out; on other paths it uses what it could not get.
// Served from the reserve, those paths finish, and the question they served counts as failed.
#pragma once

#include <git2/sys/alloc.h>

#include <cstddef>
#include <cstdint>

namespace kiv::fs::feature {

/// The allocator to give libgit2 before it is initialised.
git_allocator* reserve_allocator();

/// How many allocations the system has refused libgit2 so far. A git question during which
/// this changed has no trustworthy answer.
std::uint64_t git_allocation_failures();

/// True when the process may still map `bytes` more (always, when its address space has no
/// limit). Asked before a question libgit2 would need about that much for: libgit2 does not
/// come back sound from every allocation it is refused.
bool room_for_git(std::size_t bytes);

/// What a status query of the repository whose index file is `index_path` may need: a few
/// times the index, which libgit2 holds unpacked beside the lists it compares.
std::size_t status_query_bytes(const char* index_path);

/// The reserve's bookkeeping, apart from the system's allocator, so that it can be tested
/// with a buffer of its own: blocks handed out from `buffer` front to back, each after a
/// header holding its size, never reused (what libgit2 frees from it is a few records).
class AllocationReserve {
 public:
  AllocationReserve(std::byte* buffer, std::size_t size) : buffer_(buffer), size_(size) {}

  /// A zeroed block of `size` bytes, aligned for any type; null when the reserve is spent.
  void* take(std::size_t size);
  /// True when `block` was handed out by this reserve.
  bool holds(const void* block) const;
  /// The size a block of this reserve was taken with.
  static std::size_t size_of(const void* block);

 private:
  std::byte* buffer_;
  std::size_t size_;
  std::size_t used_ = 0;
};

}  // namespace kiv::fs::feature
