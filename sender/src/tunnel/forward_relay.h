// The connections that the SSH server forwards back, as local stream sockets.
#pragma once

#include <memory>

#include "base/result.h"
#include "http/connection.h"

struct ssh_session_struct;

namespace tavo {

/// Hands out each connection that the SSH server forwards back as a local stream socket. The
/// SSH library is not thread-safe, so one I/O thread owns the session from construction on:
/// it accepts the forwarded channels and moves bytes between each channel and its end of a
/// socket pair, whose other end Accept hands out, so that any number of tasks can serve
/// forwarded connections at once.
class ForwardRelay : public Listener {
 public:
  /// Takes over `session` (logged in, remote listening asked for), which must outlive this
  /// and is used by nobody else meanwhile.
  explicit ForwardRelay(ssh_session_struct* session);
  ~ForwardRelay() override;
  ForwardRelay(const ForwardRelay&) = delete;
  ForwardRelay& operator=(const ForwardRelay&) = delete;

  /// The next forwarded connection; fails once the SSH connection has ended.
  Result<std::unique_ptr<Connection>> Accept() override;
  /// Stops handing out connections; those handed out go on.
  void Stop() override;

  /// Stops handing out connections, then waits until every connection handed out has been
  /// closed by its user, what was written to it has gone out, and the far end has closed it
  /// too (so the SSH server holds nothing more for it), or the SSH connection ended.
  void Drain();

 private:
  class Loop;
  std::unique_ptr<Loop> loop_;
};

}  // namespace tavo
