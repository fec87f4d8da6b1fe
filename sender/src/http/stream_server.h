// The stream modes' server: standard input, from its start, to whichever connection the
// media center opened last.
#pragma once

#include <chrono>
#include <cstddef>

#include "base/result.h"
#include "http/connection.h"

namespace tavo {

struct StreamLimits {
  /// The stream's start kept for a connection that comes after the first: a media center
  /// opens a stream to look into it, then again to play it.
  size_t kept_start = 8 * 1024 * 1024;
  /// How long a newer connection may still come once the newest one has had the whole
  /// stream (or broke).
  std::chrono::milliseconds late_connection{2000};
};

/// Whether `fd` can be read as a stream: open, and not a directory. Fails with
/// "cannot read standard input: " and the reason.
Status CheckReadableInput(int fd);

/// Copies the input `fd` into the newest connection of `listener`: each new connection
/// closes the one before it and gets the stream from its start while that start is still
/// kept (no more than `kept_start` of the input has been read), else from the live position
/// on. The input is read only as fast as a connection takes it. Returns once the input has
/// ended and gone into the newest connection (or that one broke) and no newer one came
/// within `late_connection`. Fails when the input cannot be read, or when the listener
/// fails before any connection came.
Status StreamToNewest(int fd, Listener& listener, StreamLimits limits = {});

}  // namespace tavo
