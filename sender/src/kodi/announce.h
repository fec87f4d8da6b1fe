// Telling the media center what to play, on a task beside the server that serves it.
#pragma once

#include <string>
#include <thread>

#include "base/run_end.h"
#include "kodi/jsonrpc.h"

namespace tavo {

/// Sends Player.Open of `media_url` on a task of its own, then polls the active players once
/// a second until one poll finds none. A failed or refused Player.Open, or a task that cannot
/// start, is reported to `end` with the text of the fatal line (as the peer gave it), which ends
/// the run and the server with it. Destroying it abandons the request.
class Announcement {
 public:
  Announcement(const MediaCenter& center, std::string media_url, RunEnd& end);
  Announcement(const Announcement&) = delete;
  Announcement& operator=(const Announcement&) = delete;

 private:
  std::jthread task_;
};

}  // namespace tavo
