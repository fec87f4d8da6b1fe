// The direct modes: the media center fetches a file over HTTP, or reads standard input over
// a raw TCP connection, from this computer.
#pragma once

#include <cstdint>
#include <string>

#include "asserver/connection.h"
#include "utils/config.h"
#include "utils/jsonrpc.h"
#include "utils/result.h"

namespace tavo {

/// Serves the file `file_name` in `directory` over HTTP on all interfaces at `port` and asks
/// the media center to play it. Returns only when serving cannot go on, with the error.
Status HttpServe(const Config& config, const MediaCenter& center, const std::string& file_name,
                 const std::string& directory, int64_t port);

/// Asks the media center to play "tcp://ADDRESS:PORT/", accepts one connection at `port` and
/// copies standard input into it. Returns when the copy ends; fails when no connection could
/// be accepted.
Status TCPServeStdin(const Config& config, const MediaCenter& center, int64_t port);

/// Copies standard input into `connection` until standard input ends or the connection
/// breaks; a broken copy is not reported.
void CopyStdin(Connection& connection);

}  // namespace tavo
