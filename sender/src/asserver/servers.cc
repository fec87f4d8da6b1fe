// The HTTP file server and the TCP stream server.
#include "asserver/servers.h"

#include <unistd.h>

#include <cerrno>

#include "asserver/file_server.h"
#include "utils/announce.h"
#include "utils/local_address.h"
#include "utils/logger.h"

namespace tavo {
namespace {

// The local address, logged also when it could not be found (then as an empty line).
Result<std::string> LocalAddress(const Config& config) {
  auto local = GetLocalInterfaceIP(config.Target);
  Log(local ? local.value() : "");
  return local;
}

}  // namespace

Status HttpServe(const Config& config, const MediaCenter& center, const std::string& file_name,
                 const std::string& directory, int64_t port) {
  auto local = LocalAddress(config);
  if (!local)
    return Error{local.error()};
  FileServer server(directory + "/" + file_name, MimeTypes::System());
  Announcement announcement(center, MediaUrl("http", local.value(), port, file_name));
  auto listener = TcpListener::Listen(port);
  if (!listener)
    return Error{listener.error()};
  return server.Serve(*listener.value());
}

Status TCPServeStdin(const Config& config, const MediaCenter& center, int64_t port) {
  auto local = LocalAddress(config);
  if (!local)
    return Error{local.error()};
  Announcement announcement(center, MediaUrl("tcp", local.value(), port, ""));
  auto listener = TcpListener::Listen(port);
  if (!listener)
    return Error{listener.error()};
  auto connection = listener.value()->Accept();
  if (!connection)
    return Error{connection.error()};
  CopyStdin(*connection.value());
  return Ok();
}

void CopyStdin(Connection& connection) {
  char buffer[64 * 1024];
  while (true) {
    ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR)
      continue;
    if (count <= 0 || !connection.Write(std::string_view(buffer, static_cast<size_t>(count))))
      return;
  }
}

}  // namespace tavo
