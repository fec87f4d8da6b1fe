// The tunnel modes: the media center fetches from its own loopback address, where its SSH
// server listens and forwards every connection back to this computer, which opens no port.
#pragma once

#include <string>

#include "base/result.h"
#include "base/run_end.h"
#include "kodi/jsonrpc.h"
#include "settings/config.h"
#include "tunnel/ssh_settings.h"

namespace tavo {

/// Serves the file `file_name` in `directory` through the tunnel to the record's Target at its
/// Sshport: tells the media center to play "http://localhost:PORT/NAME" and answers every
/// forwarded connection, concurrently, with the file. Returns when the SSH connection ends or
/// `end` has been reported to; fails with the text of the fatal line when the tunnel cannot
/// be opened.
Status SshHTTPForward(const SshSettings& settings, const Config& config, const MediaCenter& center,
                      const std::string& file_name, const std::string& directory, RunEnd& end);

/// Tells the media center to play "tcp://127.0.0.1:PORT/" and streams standard input to the
/// newest forwarded connection (StreamToNewest: each newer one takes over from the one before).
/// Returns once the stream has gone out to the SSH server; fails when the tunnel cannot be
/// opened, standard input cannot be read, or the SSH connection ends before any connection.
/// Once `end` has been reported to, no further connection is handed out.
Status SshForwardStdin(const SshSettings& settings, const Config& config, const MediaCenter& center,
                       RunEnd& end);

}  // namespace tavo
