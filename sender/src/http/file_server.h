// The HTTP server that answers every request with the one served file.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "base/result.h"
#include "http/connection.h"
#include "http/connection_pool.h"
#include "http/mime_types.h"

namespace tavo {

/// What one client may take of the server, at most.
struct ServerLimits {
  size_t connections = 64;                  ///< Open at once (fewer with few descriptors).
  std::chrono::milliseconds idle{30'000};   ///< Waiting for a request.
  std::chrono::milliseconds head{10'000};   ///< For a request head, from its first byte.
  std::chrono::milliseconds stall{60'000};  ///< A write that makes no progress.
  size_t head_bytes = 64 * 1024;            ///< A request head, with all its fields.
  size_t requests = 100;                    ///< Answered on one connection.
};

/// Serves the file at `path` over HTTP: any method and request path gets that file, with byte
/// ranges, Last-Modified and the conditional requests; "404 page not found" while the file is
/// missing or unreadable. No request body is read: a request that has one is answered and
/// its connection closed. Usable over any Connection, so the tunnel serves its forwarded
/// channels with it too.
class FileServer {
 public:
  FileServer(std::string path, MimeTypes types, ServerLimits limits = {});
  ~FileServer();
  FileServer(const FileServer&) = delete;
  FileServer& operator=(const FileServer&) = delete;

  /// Answers the requests that arrive on `connection` until the peer closes it, it breaks,
  /// it stays idle too long or breaks a limit. `activity` hears when it waits for a request.
  void ServeConnection(Connection& connection, Activity* activity = nullptr) const;

  /// Accepts connections from `listener` and serves them on a bounded pool of tasks; returns
  /// the error that ended accepting, once the connections being served have been closed.
  Status Serve(Listener& listener) const;

 private:
  class Engine;
  std::shared_ptr<Engine> engine_;
};

}  // namespace tavo
