// The HTTP server that answers every request with the one served file.
#pragma once

#include <string>

#include "base/result.h"
#include "http/answer.h"
#include "http/connection.h"
#include "http/exchange.h"
#include "http/mime_types.h"

namespace tavo {

/// Serves the file at `path` over HTTP: any method and request path gets that file, with byte
/// ranges, Last-Modified and the conditional requests; "404 page not found" while the file is
/// missing or unreadable. No request body is read: a request that has one is answered and
/// its connection closed. Every connection is a socket and a little state, waited on together
/// with the others by a few tasks, so that a client that sends or reads slowly, or not at
/// all, holds up no one else.
class FileServer {
 public:
  FileServer(std::string path, MimeTypes types, ServerLimits limits = {});

  /// Accepts the connections of `listener` (TCP, or the tunnel's forwarded channels) and
  /// serves them until accepting fails; then closes them all and returns that failure.
  Status Serve(Listener& listener) const;

 private:
  FileAnswerer answerer_;
  ServerLimits limits_;
};

}  // namespace tavo
