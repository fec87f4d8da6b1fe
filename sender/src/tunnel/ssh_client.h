// The SSH connection of the tunnel modes: connect, check the host key, log in, and ask the
// server for remote port forwarding.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/result.h"
#include "tunnel/ssh_settings.h"

struct ssh_session_struct;

namespace tavo {

/// "HOST:PORT", an IPv6 host in brackets: how the connection is named in messages.
std::string SshAddress(const std::string& host, int64_t port);

/// A logged-in SSH connection to the media-center host, closed when this goes away.
class SshClient {
 public:
  /// Connects to `host` at `port`; goes on only when the server's host key is listed, and
  /// listed the same, in the settings' known hosts (that file is never written), then logs in
  /// as the settings' user with their methods in order until one is accepted. Fails with the
  /// text of the fatal line. Reads no SSH configuration file and no agent.
  static Result<std::unique_ptr<SshClient>> Connect(const SshSettings& settings,
                                                    const std::string& host, int64_t port);
  ~SshClient();
  SshClient(const SshClient&) = delete;
  SshClient& operator=(const SshClient&) = delete;

  /// Asks the server to listen on `address` at `port` and forward every connection there
  /// back over this connection.
  Status ListenForward(const std::string& address, int port);

  /// The library's session, for the relay that takes over every further use of it.
  ssh_session_struct* session() const { return session_.get(); }

 private:
  using SessionPtr = std::unique_ptr<ssh_session_struct, void (*)(ssh_session_struct*)>;
  explicit SshClient(SessionPtr session) : session_(std::move(session)) {}
  SessionPtr session_;
};

}  // namespace tavo
