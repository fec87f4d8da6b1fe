// The run's settings record, made once from the command line and the configuration file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "settings/config.h"
#include "settings/options.h"

namespace tavo {

/// "http://HOST:PORT/jsonrpc", an IPv6 host in brackets.
std::string JsonRpcAddress(std::string_view target, int64_t port);

/// The record of a run: each setting from the command line when it gave that option (with
/// whatever value, its default included), else from the file when it set the key, else the
/// option's default. JsonRPC is built from the merged Target and Targetport; -nossh turns
/// the tunnel off whatever gave Ssh.
Config MergeSettings(const Options& options, const ConfigFile& file);

}  // namespace tavo
