// Thread stacks and malloc arenas sized to the address space the process may have.
#include "fs/address_space.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>

namespace kiv {

namespace {

constexpr std::uint64_t kMiB = 1u << 20;
// glibc reserves twice an arena's 64 MiB while it makes one, to align it.
constexpr std::uint64_t kArenaReservation = 128 * kMiB;
// A worker's share: its stack and guard page, its thread-local caches and what its jobs hold.
constexpr std::uint64_t kThreadShare = 8 * kMiB;

std::optional<std::uint64_t> soft_limit(int resource) {
  rlimit limit{};
  if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return std::nullopt;
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

}  // namespace

std::optional<std::uint64_t> address_space_limit() {
  const std::optional<std::uint64_t> as = soft_limit(RLIMIT_AS);
  const std::optional<std::uint64_t> data = soft_limit(RLIMIT_DATA);
  if (as && data)
    return std::min(*as, *data);
  return as ? as : data;
}

unsigned threads_within(unsigned wanted, std::optional<std::uint64_t> limit) {
  wanted = std::max(wanted, 1u);
  if (!limit)
    return wanted;
  // A quarter of the limit for the workers; the rest for the program, its libraries and the
  // listing's own data.
  const std::uint64_t fit = *limit / 4 / kThreadShare;
  return static_cast<unsigned>(std::clamp<std::uint64_t>(fit, 1, wanted));
}

std::optional<unsigned> arenas_within(std::optional<std::uint64_t> limit) {
  if (!limit)
    return std::nullopt;
  const std::uint64_t fit = *limit / 4 / kArenaReservation;
  return static_cast<unsigned>(std::clamp<std::uint64_t>(fit, 1, 8));
}

void fit_to_address_space() {
  // Workers run a file's examination and libgit2's status walk, none of it deep; the
  // default (the stack limit, often 8 MiB) is reserved for nothing.
  pthread_attr_t attributes;
  if (::pthread_getattr_default_np(&attributes) == 0) {
    std::size_t current = 0;
    if (::pthread_attr_getstacksize(&attributes, &current) == 0 && current > kThreadStackBytes &&
        ::pthread_attr_setstacksize(&attributes, kThreadStackBytes) == 0)
      (void)::pthread_setattr_default_np(&attributes);
    ::pthread_attr_destroy(&attributes);
  }
  if (const std::optional<unsigned> arenas = arenas_within(address_space_limit()))
    (void)::mallopt(M_ARENA_MAX, static_cast<int>(*arenas));
}

}  // namespace kiv
