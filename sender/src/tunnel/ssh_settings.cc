// Reading the key files and putting the authentication methods in order.
#include "tunnel/ssh_settings.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include <libssh/libssh.h>

#include "base/logger.h"
#include "settings/config.h"

namespace tavo {
namespace {

// The library would otherwise ask for the passphrase of an encrypted key on the terminal;
// only unencrypted keys are used, so every request for one is refused.
int RefusePassphrase(const char*, char*, size_t, int, int, void*) {
  return -1;
}

// Anything but a regular file reads as empty: a pipe of that name must not hang the start.
std::string ReadWhole(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
    return {};
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

}  // namespace

Result<SshKey> parseSSHKeys(const std::string& path) {
  std::string content = ReadWhole(path);
  ssh_key key = nullptr;
  if (content.empty() || ssh_pki_import_privkey_base64(content.c_str(), nullptr, RefusePassphrase,
                                                       nullptr, &key) != SSH_OK) {
    Log("Unable to parse private key");
    return Error{"ssh: cannot read the private key in " + path};
  }
  return SshKey(key, ssh_key_free);
}

SshSettings SettingsFor(const std::optional<std::string>& home, const std::string& user,
                        const std::string& password) {
  SshSettings settings{.user = user};
  if (home) {
    std::string dir = *home + "/.ssh/";
    for (const auto& [file, added] :
         {std::pair{"id_rsa", "Added RSA key"}, std::pair{"id_dsa", "Added DSA key"}}) {
      std::string path = dir + file;
      if (!Exists(path))
        continue;
      auto key = parseSSHKeys(path);
      if (!key)
        continue;
      Log(added);
      settings.methods.push_back({.kind = AuthMethod::Kind::PublicKey, .key = key.value()});
    }
    settings.known_hosts = dir + "known_hosts";
  }
  settings.methods.push_back({.kind = AuthMethod::Kind::Password, .password = password});
  return settings;
}

SshSettings NewConfig(const std::string& user, const std::string& password) {
  return SettingsFor(HomeDirectory(), user, password);
}

}  // namespace tavo
