// The announcement task of the server modes.
#include "kodi/announce.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>

namespace tavo {

Announcement::Announcement(const MediaCenter& center, std::string media_url, RunEnd& end) {
  auto announce = [&center, &end, url = std::move(media_url)](std::stop_token stop) {
    Status opened = center.Open(PlayerOpenBody(url), stop);
    if (stop.stop_requested())
      return;  // the mode ended first: its outcome no longer matters
    if (!opened) {
      end.Report(opened);
      return;
    }
    std::optional<PlayerPoll> poll;
    try {
      poll.emplace(center);
    } catch (const std::system_error&) {
      // Out of tasks: the poll only watches, so serving goes on without it.
    }
    std::mutex mutex;
    std::condition_variable_any ended;
    std::unique_lock lock(mutex);
    ended.wait(lock, stop, [] { return false; });
  };
  try {
    task_ = std::jthread(std::move(announce));
  } catch (const std::system_error& error) {
    end.Report(Error{std::string("cannot start the announcement: ") + error.what()});
  }
}

}  // namespace tavo
