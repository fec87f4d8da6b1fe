// The sender's command-line options: their table, the parser and the defaults listing.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace tavo {

/// The command line as parsed; MergeSettings makes the run's settings of it and the file.
struct Options {
  std::string target;
  std::string login;
  std::string password;
  bool ssh = false;
  bool nossh = false;
  int64_t port = 8080;
  std::string sshuser = "pi";
  std::string sshpass;
  int64_t sshport = 22;
  bool version = false;
  int64_t targetport = 80;
  bool stdin_stream = false;
  bool conf_example = false;
  bool disable_check_release = false;
  bool check_release = false;
  /// The arguments left after the options; only the first is used.
  std::vector<std::string> arguments;
  /// The names of the options given on the command line, with whatever value.
  std::set<std::string, std::less<>> given;
};

/// The command line could not be parsed. `line` is the parser's error line (with its line
/// feed), empty for -h and -help; either way the usage text follows and the status is 2.
struct OptionFailure {
  std::string line;
};

/// Parses the arguments after the program name. Options take one or two dashes; a value
/// follows after "=" or as the next argument (switches take one only after "="); parsing stops
/// at the first argument that is not an option, or after "--".
std::variant<Options, OptionFailure> ParseOptions(const std::vector<std::string>& args);

/// One line per option, sorted by name: "  -name=default: help".
std::string OptionListing();

}  // namespace tavo
