// Opening the tunnel, then serving the file or standard input over it.
#include "tunnel/tunnel.h"

#include <unistd.h>

#include <memory>
#include <string_view>

#include <fmt/format.h>

#include "base/logger.h"
#include "http/file_server.h"
#include "http/stream_server.h"
#include "kodi/announce.h"
#include "tunnel/forward_relay.h"
#include "tunnel/remote_port.h"
#include "tunnel/ssh_client.h"

namespace tavo {
namespace {

// Only the media-center host itself may reach the forwarded port.
constexpr std::string_view kRemoteHost = "127.0.0.1";

struct Tunnel {
  std::unique_ptr<SshClient> client;
  int port = 0;
};

// Logs in, then asks the server to listen on a drawn port until it agrees; the port is
// logged after `label` either way.
Result<Tunnel> OpenTunnel(const SshSettings& settings, const Config& config,
                          std::string_view label) {
  auto client = SshClient::Connect(settings, config.Target, config.Sshport);
  if (!client)
    return Error{client.error()};
  PortDraw draw(PortDraw::ClockSeed());
  RemotePort remote = ListenOnDrawnPort(draw, [&](int port) {
    return client.value()->ListenForward(std::string(kRemoteHost), port);
  });
  Log(fmt::format("{}  {}", label, remote.port));
  // Nothing is announced then: the media center would be sent to a port nobody listens on.
  if (!remote.listening)
    return Error{remote.listening.error()};
  return Tunnel{std::move(client).value(), remote.port};
}

}  // namespace

Status SshHTTPForward(const SshSettings& settings, const Config& config, const MediaCenter& center,
                      const std::string& file_name, const std::string& directory, RunEnd& end) {
  auto tunnel = OpenTunnel(settings, config, "Listening port on raspberry:");
  if (!tunnel)
    return Error{tunnel.error()};
  FileServer server(directory + "/" + file_name, MimeTypes::System());
  ForwardRelay relay(tunnel.value().client->session());
  std::stop_callback stop_serving(end.stop_token(), [&] { relay.Stop(); });
  Announcement announcement(center, MediaUrl("http", "localhost", tunnel.value().port, file_name),
                            end);
  // Accepting fails once the SSH connection has ended, which ends this mode normally, or once
  // the run's end has stopped the relay.
  [[maybe_unused]] Status ended = server.Serve(relay);
  return Ok();
}

Status SshForwardStdin(const SshSettings& settings, const Config& config, const MediaCenter& center,
                       RunEnd& end) {
  auto tunnel = OpenTunnel(settings, config, "Listening port on the target:");
  if (!tunnel)
    return Error{tunnel.error()};
  ForwardRelay relay(tunnel.value().client->session());
  std::stop_callback stop_accepting(end.stop_token(), [&] { relay.Stop(); });
  Announcement announcement(
      center, MediaUrl("tcp", std::string(kRemoteHost), tunnel.value().port, ""), end);
  Status streamed = StreamToNewest(STDIN_FILENO, relay);
  if (!streamed)
    return streamed;
  // The connections are closed: the relay sends what is left of them and their ends.
  relay.Drain();
  return Ok();
}

}  // namespace tavo
