// OpenSSH's server for the tunnel tests: started by the test on a free port with its own
// configuration and host key, for a user that the test creates.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "e2e/e2e.h"

namespace tavo::testing {

class NetNamespace;

/// A key pair made by ssh-keygen.
struct SshKeyPair {
  std::string private_key;  ///< The private key file's text.
  std::string public_key;   ///< "TYPE BASE64", as an authorized-keys or known-hosts entry takes it.
  std::string fingerprint;  ///< "SHA256:...", as ssh shows it.
};

/// How a key is made: its type ("rsa", "dsa", "ed25519"), "PEM" for the traditional form
/// (empty: the OpenSSH form), and a passphrase (empty: unencrypted).
struct KeySpec {
  std::string type = "rsa";
  std::string format;
  std::string passphrase;
};

/// Makes a key pair in a directory of its own.
SshKeyPair MakeKeyPair(const KeySpec& spec = {});

/// A user made for one test, with a home directory of its own, deleted again at the end. A
/// program run as it finds that home in the user database.
class TestUser {
 public:
  /// `password` is the login password; an empty one is an empty password, not a locked login.
  /// The name is one of the test process's own unless `name` is given; a user of that name
  /// left behind by an earlier run is replaced.
  explicit TestUser(const std::string& password, std::string name = "");
  ~TestUser();
  TestUser(const TestUser&) = delete;
  TestUser& operator=(const TestUser&) = delete;

  const e2e::User& user() const { return user_; }
  const std::string& name() const { return user_.name; }
  const std::string& home() const { return user_.home; }
  /// Writes `rel` under the home (parents made as needed), owned by the user.
  void Write(const std::string& rel, const std::string& content, mode_t mode = 0600) const;
  /// The content of `rel` under the home, or nullopt when it does not exist.
  std::optional<std::string> Read(const std::string& rel) const;

 private:
  e2e::TempDir dir_;
  e2e::User user_;
};

struct SshdSettings {
  std::string forwarding = "remote";  ///< The AllowTcpForwarding value.
  bool accept_dsa = false;            ///< Also accept ssh-dss public keys.
  bool permit_empty_passwords = false;
  std::string log_level = "VERBOSE";
  std::string rekey_limit = "default";  ///< The RekeyLimit data amount ("1M"): new keys after it.
  const NetNamespace* ns = nullptr;     ///< Run inside this namespace instead of here.
  std::string address = "127.0.0.1";
};

/// An sshd that only `user` may log in to, with the public keys `authorized` and an ed25519
/// host key of its own; stopped, with every connection to it, when this goes away. Throws
/// when it does not start.
class SshServer {
 public:
  SshServer(const std::string& user, const std::vector<std::string>& authorized,
            SshdSettings settings = {});
  ~SshServer();
  SshServer(const SshServer&) = delete;
  SshServer& operator=(const SshServer&) = delete;

  int port() const { return port_; }
  const SshKeyPair& host_key() const { return host_key_; }
  /// This server's line for a known-hosts file.
  std::string KnownHost() const;
  /// What the server has logged so far.
  std::string log() const;
  bool WaitForLog(const std::string& text,
                  std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
  /// Kills the processes serving the connections: every SSH connection to this server drops,
  /// as when the media-center host goes away. The server itself goes on.
  void DropConnections();

 private:
  void Start(const std::string& user);

  e2e::TempDir dir_;
  SshKeyPair host_key_;
  SshdSettings settings_;
  int port_ = 0;
  std::unique_ptr<e2e::Background> sshd_;
};

}  // namespace tavo::testing
