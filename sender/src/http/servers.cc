// The HTTP file server and the TCP stream server.
#include "http/servers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/logger.h"
#include "base/text.h"
#include "http/file_server.h"
#include "http/stream_server.h"
#include "kodi/announce.h"
#include "net/local_address.h"

namespace tavo {
namespace {

// The local address, logged also when it could not be found (then as an empty line).
Result<std::string> LocalAddress(const Config& config) {
  auto local = GetLocalInterfaceIP(config.Target);
  Log(local ? local.value() : "");
  return local;
}

}  // namespace

Status CheckServableFile(const std::string& path) {
  // Not blocking: opening a named pipe would wait for a writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  std::string reason;
  struct stat status {};
  if (fd < 0 || ::fstat(fd, &status) != 0)
    reason = std::strerror(errno);
  else if (S_ISDIR(status.st_mode))
    reason = std::strerror(EISDIR);
  else if (!S_ISREG(status.st_mode))
    reason = "not a regular file";
  if (fd >= 0)
    ::close(fd);
  if (reason.empty())
    return Ok();
  return Error{"cannot serve " + QuoteText(path) + ": " + reason};
}

Status HttpServe(const Config& config, const MediaCenter& center, const std::string& file_name,
                 const std::string& directory, RunEnd& end) {
  auto local = LocalAddress(config);
  if (!local)
    return Error{local.error()};
  FileServer server(directory + "/" + file_name, MimeTypes::System());
  // Listening first: the media center must never be sent to a port that is not ours.
  auto listener = TcpListener::Listen(config.Localport);
  if (!listener)
    return Error{listener.error()};
  std::stop_callback stop_serving(end.stop_token(), [&] { listener.value()->Stop(); });
  Announcement announcement(
      center, MediaUrl("http", local.value(), listener.value()->port(), file_name), end);
  return server.Serve(*listener.value());
}

Status TCPServeStdin(const Config& config, const MediaCenter& center, RunEnd& end) {
  auto local = LocalAddress(config);
  if (!local)
    return Error{local.error()};
  auto listener = TcpListener::Listen(config.Localport);
  if (!listener)
    return Error{listener.error()};
  std::stop_callback stop_accepting(end.stop_token(), [&] { listener.value()->Stop(); });
  Announcement announcement(center, MediaUrl("tcp", local.value(), listener.value()->port(), ""),
                            end);
  return StreamToNewest(STDIN_FILENO, *listener.value());
}

}  // namespace tavo
