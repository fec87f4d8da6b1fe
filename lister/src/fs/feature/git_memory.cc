// libgit2's allocator: the system's, then the reserve.
#include "fs/feature/git_memory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "fs/address_space.h"

namespace kiv::fs::feature {

namespace {

// Enough for the records libgit2 makes on its way out of a failed call, on every thread.
constexpr std::size_t kReserveBytes = 1u << 20;
// Both the unit block sizes are rounded to and the length of a block's header, so a block is
// aligned for any type as long as the buffer starts aligned; mmap's page-aligned area does.
constexpr std::size_t kAlignment = alignof(std::max_align_t);
// Larger blocks are data, not such records: refused, so that the records still find room.
constexpr std::size_t kLargestReserved = 16u << 10;

// Counted in from_reserve before the reserve is tried, so a request the reserve goes on to serve
// still counts as refused by the system.
std::atomic<std::uint64_t> failures{0};

struct Reserve {
  std::mutex lock;
  AllocationReserve blocks{nullptr, 0};
};

// The object is never deleted, so blocks in it stay valid even for calls made while the process
// exits. When the mapping fails, the bookkeeping keeps its null buffer: take then gives null and
// holds is false.
Reserve& reserve() {
  static Reserve* made = [] {
    auto* r = new Reserve;
    // Mapped only when libgit2 is first set up, and zeroed by the system.
    void* area =
        ::mmap(nullptr, kReserveBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area != MAP_FAILED)
      r->blocks = AllocationReserve(static_cast<std::byte*>(area), kReserveBytes);
    return r;
  }();
  return *made;
}

void* from_reserve(std::size_t size) {
  failures.fetch_add(1, std::memory_order_relaxed);
  if (size > kLargestReserved)
    return nullptr;
  Reserve& r = reserve();
  const std::lock_guard<std::mutex> hold(r.lock);
  return r.blocks.take(size);
}

bool in_reserve(const void* block) {
  Reserve& r = reserve();
  // The reserve's bounds never change once it is made: no lock is needed to ask.
  return r.blocks.holds(block);
}

void* allocate(std::size_t size, const char*, int) {
  if (void* block = std::malloc(size))
    return block;
  return from_reserve(size);
}

void* allocate_zeroed(std::size_t count, std::size_t size, const char*, int) {
  if (void* block = std::calloc(count, size))
    return block;
  // calloc also refuses a product that overflows. It is worked out again with a check, since a
  // wrapped total could pass for a small request and give a block that is too short.
  std::size_t total = 0;
  if (__builtin_mul_overflow(count, size, &total))
    return nullptr;
  return from_reserve(total);
}

void* reallocate(void* block, std::size_t size, const char* file, int line) {
  if (!block)
    return allocate(size, file, line);
  // A failed realloc leaves the old block intact, so its contents can still be copied to the
  // reserve before it is freed. If the reserve refuses too, the caller keeps the old block, as
  // with realloc.
  if (!in_reserve(block)) {
    if (void* moved = std::realloc(block, size))
      return moved;
    void* taken = from_reserve(size);
    if (taken) {
      std::memcpy(taken, block, std::min(size, ::malloc_usable_size(block)));
      std::free(block);
    }
    return taken;
  }
  // A reserve block must not reach std::realloc. It moves to a new block and its old space is
  // given up: growing 100 bytes to 300 copies the 100 its header records.
  void* moved = allocate(size, file, line);
  if (moved)
    std::memcpy(moved, block, std::min(size, AllocationReserve::size_of(block)));
  return moved;
}

void* reallocate_array(void* block, std::size_t count, std::size_t size, const char* file,
                       int line) {
  std::size_t total = 0;
  if (__builtin_mul_overflow(count, size, &total))
    return nullptr;
  return reallocate(block, total, file, line);
}

void* allocate_array(std::size_t count, std::size_t size, const char* file, int line) {
  return reallocate_array(nullptr, count, size, file, line);
}

char* copy_bytes(const char* text, std::size_t length, const char* file, int line) {
  std::size_t total = 0;
  if (__builtin_add_overflow(length, 1, &total))
    return nullptr;
  auto* copy = static_cast<char*>(allocate(total, file, line));
  if (copy) {
    std::memcpy(copy, text, length);
    copy[length] = '\0';
  }
  return copy;
}

char* duplicate(const char* text, const char* file, int line) {
  return copy_bytes(text, std::strlen(text), file, line);
}

char* duplicate_at_most(const char* text, std::size_t n, const char* file, int line) {
  return copy_bytes(text, ::strnlen(text, n), file, line);
}

char* duplicate_exactly(const char* text, std::size_t n, const char* file, int line) {
  return copy_bytes(text, n, file, line);
}

void release(void* block) {
  // Blocks of the reserve are left where they are; passing one to std::free would corrupt the
  // heap.
  if (block && !in_reserve(block))
    std::free(block);
}

}  // namespace

void* AllocationReserve::take(std::size_t size) {
  const std::size_t header = kAlignment;
  // With an alignment of 16, 10 bytes take 16 and 40 take 48, plus 16 for the header. A size near
  // SIZE_MAX wraps to a small number, which the first test below catches; the other tests subtract
  // in an order that cannot go below zero.
  const std::size_t rounded = (size + kAlignment - 1) / kAlignment * kAlignment;
  if (rounded < size || size_ - used_ < header || size_ - used_ - header < rounded)
    return nullptr;
  std::byte* start = buffer_ + used_;
  std::memcpy(start, &size, sizeof size);
  used_ += header + rounded;
  return start + header;
}

bool AllocationReserve::holds(const void* block) const {
  const auto* byte = static_cast<const std::byte*>(block);
  return buffer_ && byte >= buffer_ && byte < buffer_ + size_;
}

std::size_t AllocationReserve::size_of(const void* block) {
  std::size_t size = 0;
  std::memcpy(&size, static_cast<const std::byte*>(block) - kAlignment, sizeof size);
  return size;
}

bool room_for_git(std::size_t bytes) {
  static const bool limited = address_space_limit().has_value();
  if (!limited)
    return true;
  void* probe = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (probe == MAP_FAILED)
    return false;
  ::munmap(probe, bytes);
  return true;
}

// A 1 MiB index gives the least, 16 MiB, and a 4 MiB one 32 MiB. A missing or empty index also
// gives the least, and a product that would overflow becomes SIZE_MAX.
std::size_t status_query_bytes(const char* index_path) {
  constexpr std::size_t kLeast = 16u << 20;
  struct stat index {};
  if (::stat(index_path, &index) != 0 || index.st_size <= 0)
    return kLeast;
  const auto size = static_cast<std::size_t>(index.st_size);
  return std::max(kLeast, size > SIZE_MAX / 8 ? SIZE_MAX : size * 8);
}

git_allocator* reserve_allocator() {
  (void)reserve();
  // Static, so that the returned pointer stays valid after the call.
  static git_allocator allocator = {
      .gmalloc = allocate,
      .gcalloc = allocate_zeroed,
      .gstrdup = duplicate,
      .gstrndup = duplicate_at_most,
      .gsubstrdup = duplicate_exactly,
      .grealloc = reallocate,
      .greallocarray = reallocate_array,
      .gmallocarray = allocate_array,
      .gfree = release,
  };
  return &allocator;
}

std::uint64_t git_allocation_failures() {
  return failures.load(std::memory_order_relaxed);
}

}  // namespace kiv::fs::feature
