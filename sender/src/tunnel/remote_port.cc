// The remote port's draw and the retry loop.
#include "tunnel/remote_port.h"

#include <chrono>

namespace tavo {

uint64_t PortDraw::ClockSeed() {
  // Keeps the nanoseconds within the current second: 5.25 s gives 250000000.
  auto since = std::chrono::system_clock::now().time_since_epoch();
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() %
                               1000000000);
}

RemotePort ListenOnDrawnPort(PortDraw& draw, const std::function<Status(int)>& listen,
                             int retries) {
  RemotePort outcome{.port = draw.Next()};
  outcome.listening = listen(outcome.port);
  // Makes at most retries + 1 attempts, each on a newly drawn port. If all fail, the outcome
  // carries the last port and its error.
  for (int retry = 0; !outcome.listening && retry < retries; ++retry) {
    outcome.port = draw.Next();
    outcome.listening = listen(outcome.port);
  }
  return outcome;
}

}  // namespace tavo
