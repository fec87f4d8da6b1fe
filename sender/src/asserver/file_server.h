// The HTTP server that answers every request with the one served file.
#pragma once

#include <memory>
#include <string>

#include "asserver/connection.h"
#include "asserver/mime_types.h"
#include "utils/result.h"

namespace tavo {

/// Serves the file at `path` over HTTP: any method and request path gets that file, with byte
/// ranges, Last-Modified and the conditional requests; "404 page not found" while the file is
/// missing or unreadable. Usable over any Connection, so the tunnel serves its forwarded
/// channels with it too.
class FileServer {
 public:
  FileServer(std::string path, MimeTypes types);
  ~FileServer();
  FileServer(const FileServer&) = delete;
  FileServer& operator=(const FileServer&) = delete;

  /// Answers the requests that arrive on `connection` until the peer closes it, it breaks,
  /// or it stays idle too long.
  void ServeConnection(Connection& connection) const;

  /// Accepts connections from `listener`, each served on a task of its own; returns the
  /// error that ended accepting. Connections being served go on.
  Status Serve(Listener& listener) const;

 private:
  class Engine;
  std::shared_ptr<Engine> engine_;
};

}  // namespace tavo
