// Writing bytes to a file descriptor in full: the one loop behind the listing's output and the
// log's lines.
#pragma once

#include <string_view>
#include <system_error>

namespace kiv {

/// Writes all of `bytes` to `fd`, retrying after interruptions and short writes; returns the
/// error of the write that failed (a write that makes no progress counts as one).
std::error_code write_fully(int fd, std::string_view bytes);

}  // namespace kiv
