// What the URL modes do on an interrupt.
#pragma once

#include <functional>

#include "base/run_end.h"
#include "kodi/jsonrpc.h"

namespace tavo {

/// The watcher of the URL modes: on SIGINT or SIGTERM it prints "Quiting", stops the media
/// center's active player and reports the run's end to `end` (status 0).
std::function<void()> QuitHandler(const MediaCenter& center, RunEnd& end);

}  // namespace tavo
