// Stopping the media center's player on an interrupt.
#include "kodi/quit.h"

#include "base/output.h"

namespace tavo {

std::function<void()> QuitHandler(const MediaCenter& center, RunEnd& end) {
  return [&center, &end] {
    PrintOut("Quiting\n");
    center.StopActivePlayer();
    end.Report(Ok());
  };
}

}  // namespace tavo
