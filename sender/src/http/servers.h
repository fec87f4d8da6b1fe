// The direct modes: the media center fetches a file over HTTP, or reads standard input over
// a raw TCP connection, from this computer.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"
#include "base/run_end.h"
#include "kodi/jsonrpc.h"
#include "settings/config.h"

namespace tavo {

/// Whether the file at `path` can be served: a regular file that can be opened for reading.
/// Fails with 'cannot serve "PATH": ' and the reason.
Status CheckServableFile(const std::string& path);

/// Serves the file `file_name` in `directory` over HTTP on all interfaces at the record's
/// Localport (0: a port the system picks) and, once it listens, asks the media center to play
/// it from the port it listens on. Returns when serving cannot go on, with the error, or
/// once `end` has been reported to (the announcement's failure stops the serving).
Status HttpServe(const Config& config, const MediaCenter& center, const std::string& file_name,
                 const std::string& directory, RunEnd& end);

/// Listens at the record's Localport, asks the media center to play "tcp://ADDRESS:PORT/" and
/// streams standard input to the newest connection (StreamToNewest). Returns when the stream has
/// ended; fails when standard input cannot be read or no connection could be accepted. Once
/// `end` has been reported to, no further connection is accepted.
Status TCPServeStdin(const Config& config, const MediaCenter& center, RunEnd& end);

}  // namespace tavo
