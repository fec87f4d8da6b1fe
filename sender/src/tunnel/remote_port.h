// Choosing the port that the SSH server listens on for the tunnel, with retries.
#pragma once

#include <cstdint>
#include <functional>
#include <random>

#include "base/result.h"

namespace tavo {

/// Ports from 10000 to 19998, drawn from a generator seeded once.
class PortDraw {
 public:
  /// Seeded with `seed`; the modes pass the nanosecond part of the current time.
  explicit PortDraw(uint64_t seed) : generator_(seed) {}
  /// A seed from the nanosecond part of the current time (0 to 999,999,999).
  static uint64_t ClockSeed();
  int Next() { return 10000 + range_(generator_); }

 private:
  std::mt19937_64 generator_;
  std::uniform_int_distribution<int> range_{0, 9998};
};

/// How the search for a remote port ended: the last port tried, and whether the server
/// listens there (else the last refusal).
struct RemotePort {
  int port = 0;
  Status listening = Ok();
};

/// Asks `listen` for a first drawn port, then for a new one after each refusal, at most
/// `retries` times more; stops at the first success.
RemotePort ListenOnDrawnPort(PortDraw& draw, const std::function<Status(int)>& listen,
                             int retries = 500);

}  // namespace tavo
