// What the process may reserve when its address space is limited (`ulimit -v`), and the
// thread and malloc-arena counts that keep a listing inside it. Every thread reserves its
// stack, and glibc gives each thread that allocates an arena of its own, 64 MiB of address
// space however little it holds: on many CPUs those reservations alone pass a limit that the
// listing itself would fit in many times.
#pragma once

#include <cstdint>
#include <optional>

namespace kiv {

/// The address space the process may have: the smaller of its soft RLIMIT_AS and
/// RLIMIT_DATA (which also caps private mappings); nothing when neither is set.
std::optional<std::uint64_t> address_space_limit();

/// The stack each thread kiv starts gets.
inline constexpr std::uint64_t kThreadStackBytes = 2u << 20;

/// How many of `wanted` worker threads fit beside a listing under `limit` bytes: at least 1,
/// at most `wanted`; all of them without a limit.
unsigned threads_within(unsigned wanted, std::optional<std::uint64_t> limit);

/// The most malloc arenas worth having under `limit`; nothing (glibc's own choice) without a
/// limit. 1 keeps every thread on the main arena.
std::optional<unsigned> arenas_within(std::optional<std::uint64_t> limit);

/// Sets the stack size of threads started from now on and, under a limit, caps the malloc
/// arenas. Called first thing in `main`, before any thread exists.
void fit_to_address_space();

}  // namespace kiv
