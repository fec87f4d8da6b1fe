// The SSH client settings of the tunnel modes: who logs in, with which keys and password, and
// which host keys are trusted.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

struct ssh_key_struct;

namespace tavo {

/// A private key read by the SSH library.
using SshKey = std::shared_ptr<ssh_key_struct>;

/// One way of logging in; the settings list them in the order they are tried.
struct AuthMethod {
  enum class Kind { PublicKey, Password };
  Kind kind = Kind::Password;
  SshKey key;            ///< PublicKey: the key that signs.
  std::string password;  ///< Password: sent as given, also when empty; never logged.
};

/// What the tunnel needs to log in to the media-center host.
struct SshSettings {
  std::string user;
  std::vector<AuthMethod> methods;
  /// The known-hosts file that the server's host key must be listed in; empty when the home
  /// directory is unknown, so that no host key is trusted.
  std::string known_hosts;
};

/// Reads the private key in the file at `path` (the SSH library's reader: PEM or OpenSSH
/// form, unencrypted only; an unreadable file reads as empty). On failure logs "Unable to
/// parse private key" and returns the error.
Result<SshKey> parseSSHKeys(const std::string& path);

/// The settings for `user` and `password`: the keys "id_rsa" then "id_dsa" of the ".ssh"
/// directory in `home` (each only when present and readable as a key, logged as "Added RSA
/// key" and "Added DSA key"), then the password, always; host keys checked against
/// ".ssh/known_hosts" there. Without a home directory: the password only, and no trusted keys.
SshSettings SettingsFor(const std::optional<std::string>& home, const std::string& user,
                        const std::string& password);

/// SettingsFor the current user's home directory from the user database.
SshSettings NewConfig(const std::string& user, const std::string& password);

}  // namespace tavo
