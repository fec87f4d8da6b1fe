// The option table and a parser with single-dash long options.
#include "settings/options.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "base/text.h"
#include "base/version.h"

namespace tavo {
namespace {

using Field = std::variant<std::string Options::*, bool Options::*, int64_t Options::*>;

struct OptionSpec {
  std::string_view name;
  Field field;
  std::string help;
};

// Declared in this order; the listing sorts them by name.
std::vector<OptionSpec> OptionTable() {
  return {
      {"target", &Options::target, "xbmc/kodi ip (raspbmc address, ip or hostname)"},
      {"login", &Options::login, "jsonrpc login (configured in xbmc settings)"},
      {"password", &Options::password, "jsonrpc password (configured in xbmc settings)"},
      {"ssh", &Options::ssh, "use SSH Tunnelling (need ssh user and password)"},
      {"nossh", &Options::nossh,
       "force to not use SSH tunnel - usefull to override configuration file"},
      {"port", &Options::port, "local port (ignored if you use ssh option)"},
      {"sshuser", &Options::sshuser, "ssh login"},
      {"sshpass", &Options::sshpass, "ssh password"},
      {"sshport", &Options::sshport, "target ssh port"},
      {"version", &Options::version, fmt::format("Print the current version ({})", kAppVersion)},
      {"targetport", &Options::targetport, "XBMC/Kodi jsonrpc port"},
      {"stdin", &Options::stdin_stream, "read file from stdin to stream"},
      {"conf-example", &Options::conf_example, "print a configuration file example to STDOUT"},
      {"disable-check-release", &Options::disable_check_release, "disable release check"},
      {"check-release", &Options::check_release, "check for new release"},
  };
}

constexpr std::string_view kParseError = "parse error";
constexpr std::string_view kRangeError = "value out of range";

std::optional<bool> ParseBool(std::string_view text) {
  for (std::string_view yes : {"1", "t", "T", "true", "TRUE", "True"}) {
    if (text == yes)
      return true;
  }
  for (std::string_view no : {"0", "f", "F", "false", "FALSE", "False"}) {
    if (text == no)
      return false;
  }
  return std::nullopt;
}

// A signed 64-bit integer with an optional sign and base prefix (0x, 0o, 0b, or a leading 0
// for octal). Returns the error text on failure.
std::variant<int64_t, std::string_view> ParseInteger(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  int base = 10;
  if (digits.size() >= 2 && digits[0] == '0') {
    char marker = static_cast<char>(digits[1] | 0x20);
    if (marker == 'x' || marker == 'o' || marker == 'b') {
      base = marker == 'x' ? 16 : marker == 'o' ? 8 : 2;
      digits.remove_prefix(2);
    } else {
      base = 8;
      digits.remove_prefix(1);
    }
  }
  if (digits.empty())
    return kParseError;
  uint64_t value = 0;
  uint64_t limit = static_cast<uint64_t>(INT64_MAX) + (negative ? 1 : 0);
  for (char c : digits) {
    int digit = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'z' ? c - 'a' + 10
                : c >= 'A' && c <= 'Z' ? c - 'A' + 10
                                       : 99;
    if (digit >= base)
      return kParseError;
    auto d = static_cast<uint64_t>(digit);
    if (value > (limit - d) / static_cast<uint64_t>(base))
      return kRangeError;
    value = value * static_cast<uint64_t>(base) + d;
  }
  if (negative)
    return value == limit ? INT64_MIN : -static_cast<int64_t>(value);
  return static_cast<int64_t>(value);
}

OptionFailure Fail(std::string line) {
  return OptionFailure{std::move(line) + "\n"};
}

}  // namespace

std::variant<Options, OptionFailure> ParseOptions(const std::vector<std::string>& args) {
  Options options;
  std::vector<OptionSpec> table = OptionTable();
  size_t next = 0;
  while (next < args.size()) {
    const std::string& arg = args[next];
    if (arg.size() < 2 || arg[0] != '-')
      break;
    size_t dashes = 1;
    if (arg[1] == '-') {
      if (arg.size() == 2) {
        ++next;  // "--" ends the options and is dropped
        break;
      }
      dashes = 2;
    }
    std::string_view name = std::string_view(arg).substr(dashes);
    // What the user wrote is shown with its control characters escaped: it reaches a terminal.
    if (name.empty() || name[0] == '-' || name[0] == '=')
      return Fail("bad flag syntax: " + EscapeControls(arg));
    ++next;
    std::optional<std::string> value;
    if (size_t equals = name.find('='); equals != std::string_view::npos) {
      value = std::string(name.substr(equals + 1));
      name = name.substr(0, equals);
    }
    auto spec = std::find_if(table.begin(), table.end(),
                             [&](const OptionSpec& s) { return s.name == name; });
    if (spec == table.end()) {
      if (name == "help" || name == "h")
        return OptionFailure{};
      return Fail(fmt::format("flag provided but not defined: -{}", EscapeControls(name)));
    }
    options.given.emplace(name);
    if (auto* flag = std::get_if<bool Options::*>(&spec->field)) {
      if (!value) {
        options.*(*flag) = true;
        continue;
      }
      auto parsed = ParseBool(*value);
      if (!parsed) {
        return Fail(fmt::format("invalid boolean value {} for -{}: {}", QuoteText(*value), name,
                                kParseError));
      }
      options.*(*flag) = *parsed;
      continue;
    }
    if (!value) {
      if (next >= args.size())
        return Fail(fmt::format("flag needs an argument: -{}", name));
      value = args[next++];
    }
    if (auto* text = std::get_if<std::string Options::*>(&spec->field)) {
      options.*(*text) = *value;
      continue;
    }
    auto number = ParseInteger(*value);
    if (auto* error = std::get_if<std::string_view>(&number)) {
      return Fail(
          fmt::format("invalid value {} for flag -{}: {}", QuoteText(*value), name, *error));
    }
    options.*std::get<int64_t Options::*>(spec->field) = std::get<int64_t>(number);
  }
  options.arguments.assign(args.begin() + static_cast<std::ptrdiff_t>(next), args.end());
  return options;
}

std::string OptionListing() {
  std::vector<OptionSpec> table = OptionTable();
  std::sort(table.begin(), table.end(),
            [](const OptionSpec& a, const OptionSpec& b) { return a.name < b.name; });
  const Options defaults;
  std::string listing;
  for (const OptionSpec& spec : table) {
    std::string shown;
    if (auto* text = std::get_if<std::string Options::*>(&spec.field))
      shown = QuoteText(defaults.*(*text));
    else if (auto* flag = std::get_if<bool Options::*>(&spec.field))
      shown = defaults.*(*flag) ? "true" : "false";
    else
      shown = std::to_string(defaults.*std::get<int64_t Options::*>(spec.field));
    listing += fmt::format("  -{}={}: {}\n", spec.name, shown, spec.help);
  }
  return listing;
}

}  // namespace tavo
