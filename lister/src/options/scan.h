// The argument scanner: splits the command line into given flags and free arguments.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "options/flags.h"
#include "text/result.h"

namespace kiv::options {

/// Whether a flag read while given more than once is an error or the last one wins.
enum class Strictness { Strict, LastWins };

/// One flag as given, with its value borrowed from the argument list.
struct FlagOccurrence {
  GivenFlag flag;
  std::optional<std::string_view> value;
};

/// The scanned command line, read only through the lookups of lookup.h.
struct FlagMatches {
  std::vector<FlagOccurrence> occurrences;  ///< In command-line order, nothing merged.
  Strictness strictness = Strictness::LastWins;
};

struct ScanResult {
  FlagMatches flags;
  std::vector<std::string_view> frees;  ///< The paths, borrowed, in command-line order.
};

/// A flag that needs a value got none.
struct MissingValue {
  GivenFlag flag;
  std::span<const std::string_view> choices;
  bool operator==(const MissingValue& other) const {
    return flag == other.flag && choices.data() == other.choices.data() &&
           choices.size() == other.choices.size();
  }
};
/// A flag that takes no value got one.
struct UnexpectedValue {
  GivenFlag flag;
  bool operator==(const UnexpectedValue&) const = default;
};
struct UnknownShortFlag {
  char byte;
  bool operator==(const UnknownShortFlag&) const = default;
};
struct UnknownLongFlag {
  std::string name;  ///< The raw bytes typed after "--".
  bool operator==(const UnknownLongFlag&) const = default;
};

/// The scanner's error.
using ArgParseError =
    std::variant<MissingValue, UnexpectedValue, UnknownShortFlag, UnknownLongFlag>;

/// Scans `arguments` (without the program name) against the flag table. The result borrows
/// from `arguments`. The first error ends the scan.
Result<ScanResult, ArgParseError> scan_arguments(std::span<const std::string> arguments,
                                                 Strictness strictness);

/// The error's message. An unknown flag is shown with its control characters escaped and
/// invalid UTF-8 replaced, since an argument can carry terminal escape sequences.
std::string fmt_arg_parse_error(const ArgParseError& error);

}  // namespace kiv::options
