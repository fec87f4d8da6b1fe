// Counting the system calls that examine files.
#include "fs/io_counts.h"

namespace kiv::fs {

namespace detail {
std::atomic<CountedIo*> active_counts{nullptr};
}  // namespace detail

CountedIo::CountedIo() : previous_(detail::active_counts.exchange(this)) {}

CountedIo::~CountedIo() {
  detail::active_counts.store(previous_);
}

}  // namespace kiv::fs
