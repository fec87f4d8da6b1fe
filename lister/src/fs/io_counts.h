// Counting the system calls that examine files: the seam through which the tests check how
// often a listing asks the system about one file. Off unless a test turns it on, and then one
// load of a pointer per call.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace kiv::fs {

/// The calls that read what a listing shows of its files.
enum class IoCall : std::size_t {
  Status,          ///< statx, lstat, stat
  ReadLink,        ///< readlink
  CanonicalPath,   ///< realpath
  ListAttributes,  ///< llistxattr
  ReadAttribute,   ///< lgetxattr
  OpenDirectory,   ///< opendir
};
inline constexpr std::size_t kIoCallKinds = 6;

/// Counts every call of the process while it lives, from any thread. One at a time: a second
/// one made while the first lives takes the counting over until it ends.
class CountedIo {
 public:
  CountedIo();
  ~CountedIo();
  CountedIo(const CountedIo&) = delete;
  CountedIo& operator=(const CountedIo&) = delete;

  /// How many calls of `call` were made since this began counting.
  std::uint64_t of(IoCall call) const {
    return counts_[static_cast<std::size_t>(call)].load(std::memory_order_relaxed);
  }
  /// The extended-attribute calls of both kinds.
  std::uint64_t attribute_calls() const {
    return of(IoCall::ListAttributes) + of(IoCall::ReadAttribute);
  }

 private:
  friend void count_io(IoCall call);
  std::array<std::atomic<std::uint64_t>, kIoCallKinds> counts_{};
  CountedIo* previous_;
};

namespace detail {
extern std::atomic<CountedIo*> active_counts;
}  // namespace detail

/// Notes one call of `call`; called next to every such system call of the file records.
inline void count_io(IoCall call) {
  if (CountedIo* counts = detail::active_counts.load(std::memory_order_relaxed))
    counts->counts_[static_cast<std::size_t>(call)].fetch_add(1, std::memory_order_relaxed);
}

}  // namespace kiv::fs
