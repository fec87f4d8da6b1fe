// Stopping the media center's player on an interrupt.
#include "kodi/quit.h"

#include "base/logger.h"
#include "base/output.h"

namespace tavo {

std::function<void()> QuitHandler(const MediaCenter& center) {
  return [&center] {
    PrintOut("Quiting\n");
    center.StopActivePlayer();
    EndProcess(0);
  };
}

}  // namespace tavo
