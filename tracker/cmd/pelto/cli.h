// The command-line parser: commands with long and short options, its error messages and the
// help text printed after them.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelto::cli {

/// An option taking a text value, given as -s VALUE, -sVALUE, --long VALUE or --long=VALUE.
struct OptionSpec {
  char short_name = 0;
  std::string long_name;
  std::string description;
  std::string default_value;  ///< Shown in the help when not empty.
};

/// A command word with its options.
struct CommandSpec {
  std::string name;
  std::string short_description;  ///< The line in the list of commands.
  std::string long_description;   ///< Wrapped to the terminal in the command's help.
  std::vector<OptionSpec> options;
};

/// The outcome of parsing a command line.
struct Parsed {
  /// The command named, also when parsing failed after it (the help then shows it).
  const CommandSpec* command = nullptr;
  /// The command's option values by long name; options not given hold their default.
  std::map<std::string, std::string, std::less<>> values;
  /// Plain arguments after the command word.
  std::vector<std::string> args;
  /// Why the command line is invalid.
  std::optional<std::string> error;

  /// The value of the option `long_name` (empty when the command has no such option).
  std::string value(std::string_view long_name) const;
};

/// Parses `args` (program name dropped): the first plain argument names the command, whose
/// options follow it; "--" makes every later argument plain. The first problem found stops
/// parsing and is described in `error`.
Parsed Parse(const std::vector<CommandSpec>& commands, const std::vector<std::string>& args);

/// The help text: usage line, then the command's description and options when `command` is
/// set, else the list of commands. `width` is the terminal width that texts wrap to.
std::string Help(const std::vector<CommandSpec>& commands, std::string_view program,
                 std::string_view usage, const CommandSpec* command, size_t width);

/// `text` broken into lines of at most `width` bytes (at least 10): at the last blank that
/// fits, blanks at the break trimmed; a word longer than a line is split.
std::vector<std::string> Wrap(std::string_view text, size_t width);

}  // namespace pelto::cli
