// Merging the command line and the configuration file.
#include "settings/merge.h"

#include <fmt/format.h>

#include "base/text.h"

namespace tavo {
namespace {

// The option's value when the command line gave it, else the file's when it has one.
template <typename T>
T Pick(const Options& options, std::string_view option, const T& given,
       const std::optional<T>& from_file) {
  if (options.given.contains(option) || !from_file)
    return given;
  return *from_file;
}

}  // namespace

std::string JsonRpcAddress(std::string_view target, int64_t port) {
  return fmt::format("http://{}:{}/jsonrpc", UrlHost(target), port);
}

Config MergeSettings(const Options& options, const ConfigFile& file) {
  Config config;
  config.Target = Pick(options, "target", options.target, file.Target);
  config.Targetport = Pick(options, "targetport", options.targetport, file.Targetport);
  config.User = Pick(options, "login", options.login, file.User);
  config.Password = Pick(options, "password", options.password, file.Password);
  config.JsonRPC = JsonRpcAddress(config.Target, config.Targetport);
  config.Localport = Pick(options, "port", options.port, file.Localport);
  config.Sshport = Pick(options, "sshport", options.sshport, file.Sshport);
  config.Sshuser = Pick(options, "sshuser", options.sshuser, file.Sshuser);
  config.Sshpassword = Pick(options, "sshpass", options.sshpass, file.Sshpassword);
  config.Ssh = Pick(options, "ssh", options.ssh, file.Ssh) && !options.nossh;
  config.ReleaseCheck =
      Pick(options, "disable-check-release", !options.disable_check_release, file.ReleaseCheck);
  return config;
}

}  // namespace tavo
