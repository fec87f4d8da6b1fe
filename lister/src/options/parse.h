// The command line and the environment turned into the listing options, a request for help
// or the version, or the first option error.
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "options/environment.h"
#include "options/error.h"
#include "options/locale.h"
#include "options/records.h"
#include "text/logger.h"

namespace kiv::options {

/// List these paths (raw bytes in command-line order; empty when none were given).
struct Listing {
  ListingOptions options;
  std::vector<std::string> paths;
  /// `GIT_DIR` when it is set and UTF-8: the repository the git status cache opens first.
  std::optional<std::string> git_dir;
  /// `ZOL_GIT_TIMEOUT` when it is a number of milliseconds (at most an hour): how long a git
  /// question may wait for one file of a repository. The tests shorten it.
  std::optional<std::chrono::milliseconds> git_wait;
  /// The locale variables, for the long view's numbers and times.
  LocaleNames locale;
};
struct ShowHelp {};
struct ShowVersion {};
struct Failed {
  OptionError error;
};

using ParseOutcome = std::variant<Listing, ShowHelp, ShowVersion, Failed>;

/// The log level that `ZOL_DEBUG` asks for: `Trace` for "trace", `Debug` for any other value
/// but the empty one; none when it is unset or empty. Asked before `parse_options`, so that
/// the parsing can be logged.
std::optional<log::Level> debug_log_level(const Environment& env);

/// Scans `arguments` (without the program name), then, unless help or the version is asked
/// for, deduces the options in a fixed order of steps; the first error wins. Every variable
/// the options depend on is read from `env`.
ParseOutcome parse_options(std::span<const std::string> arguments, const Environment& env);

}  // namespace kiv::options
