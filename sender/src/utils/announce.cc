// The announcement task of the server modes.
#include "utils/announce.h"

#include <condition_variable>
#include <mutex>

#include "utils/logger.h"
#include "utils/text.h"

namespace tavo {

Announcement::Announcement(const MediaCenter& center, std::string media_url)
    : task_([&center, url = std::move(media_url)](std::stop_token stop) {
        Status opened = center.Open(PlayerOpenBody(url), stop);
        if (stop.stop_requested())
          return;  // the mode ended first: its outcome no longer matters
        if (!opened)
          LogFatal(EscapeControls(opened.error()));
        PlayerPoll poll(center);
        std::mutex mutex;
        std::condition_variable_any ended;
        std::unique_lock lock(mutex);
        ended.wait(lock, stop, [] { return false; });
      }) {}

}  // namespace tavo
