// The run's settings record and the configuration file that gives some of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tavo {

/// The settings of one run: made once by MergeSettings from the options and the configuration
/// file, then only read.
struct Config {
  std::string Target;       ///< Media-center host name or address.
  int64_t Targetport = 80;  ///< Port of its JSON-RPC web server.
  std::string User;         ///< JSON-RPC login; empty means no authentication.
  std::string Password;
  std::string JsonRPC;  ///< The JSON-RPC endpoint, built from Target and Targetport.
  int64_t Localport = 8080;
  int64_t Sshport = 22;
  std::string Sshuser = "pi";
  std::string Sshpassword;
  bool Ssh = false;  ///< The tunnel modes: the Ssh setting, unless -nossh was given.
  bool ReleaseCheck = true;
};

/// What a configuration file sets: for each key, the value of its last line that set it;
/// nothing where no line did.
struct ConfigFile {
  std::optional<std::string> Target;
  std::optional<int64_t> Targetport;
  std::optional<std::string> User;
  std::optional<std::string> Password;
  std::optional<int64_t> Localport;
  std::optional<int64_t> Sshport;
  std::optional<std::string> Sshuser;
  std::optional<std::string> Sshpassword;
  std::optional<bool> Ssh;           ///< Only ever true: the file cannot turn the tunnel off.
  std::optional<bool> ReleaseCheck;  ///< Only ever false.

  bool operator==(const ConfigFile&) const = default;
};

/// The places searched for the configuration file, in order; `home` (from the user database)
/// adds the two under it.
std::vector<std::string> ConfigCandidates(const std::optional<std::string>& home);

/// The first candidate whose status can be looked up (a file, or anything of that name).
std::optional<std::string> CheckLocalConfigFiles(const std::vector<std::string>& candidates);

/// The current user's home directory from the user database.
std::optional<std::string> HomeDirectory();

/// The settings of a configuration file's text, read line by line. Fails on the first bad
/// line with the text to log.
Result<ConfigFile> ParseConfigText(std::string_view text);

/// The largest configuration file read; a real one holds a few hundred bytes.
inline constexpr size_t kMaxConfigFileSize = 64 * 1024;

/// Reads the file at `path` and parses it; a file that cannot be read gives no settings.
Result<ConfigFile> LoadLocalConfig(const std::string& path);

/// The example configuration that -conf-example prints, followed by one more line break.
std::string_view ExampleConfig();

}  // namespace tavo
