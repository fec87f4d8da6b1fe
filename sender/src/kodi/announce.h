// Telling the media center what to play, on a task beside the server that serves it.
#pragma once

#include <string>
#include <thread>

#include "kodi/jsonrpc.h"

namespace tavo {

/// Sends Player.Open of `media_url` on a task of its own, then polls the active players once
/// a second until one poll finds none. A failed or refused Player.Open ends the process
/// through the fatal log path, the server included. Destroying it abandons the request.
class Announcement {
 public:
  Announcement(const MediaCenter& center, std::string media_url);
  Announcement(const Announcement&) = delete;
  Announcement& operator=(const Announcement&) = delete;

 private:
  std::jthread task_;
};

}  // namespace tavo
