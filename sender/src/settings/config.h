// The run's settings record and the configuration file that overlays it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tavo {

/// The settings of one run: filled from the options, overlaid by the configuration file, then
/// only read.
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
  bool Ssh = false;
  bool ReleaseCheck = true;
};

/// The places searched for the configuration file, in order; `home` (from the user database)
/// adds the two under it.
std::vector<std::string> ConfigCandidates(const std::optional<std::string>& home);

/// The first candidate whose status can be looked up (a file, or anything of that name).
std::optional<std::string> CheckLocalConfigFiles(const std::vector<std::string>& candidates);

/// The current user's home directory from the user database.
std::optional<std::string> HomeDirectory();

/// File keys whose settings the file may not change: the command line gave them.
using KeptKeys = std::set<std::string, std::less<>>;

/// Applies the settings of a configuration file's text to `config`, line by line, except
/// those of the `kept` keys (whose lines are still checked). Fails on the first bad line with
/// the text to log; the lines before it have been applied.
Status ApplyConfigText(std::string_view text, Config& config, const KeptKeys& kept = {});

/// Reads the file at `path` and applies it; a file that cannot be read changes nothing.
/// The largest configuration file read; a real one holds a few hundred bytes.
inline constexpr size_t kMaxConfigFileSize = 64 * 1024;

Status LoadLocalConfig(const std::string& path, Config& config, const KeptKeys& kept = {});

/// The example configuration that -conf-example prints, followed by one more line break.
std::string_view ExampleConfig();

}  // namespace tavo
