// The one error type of option handling, its messages and its hints.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "options/flags.h"
#include "options/number.h"
#include "options/scan.h"
#include "text/glob.h"

namespace kiv::options {

/// Where a number came from.
struct NumberSource {
  const FlagSpec* flag = nullptr;  ///< A flag's value, or
  std::string_view variable;       ///< the environment variable of this name.

  static NumberSource from_flag(const FlagSpec& spec) { return {&spec, {}}; }
  static NumberSource from_environment(std::string_view name) { return {nullptr, name}; }
  bool operator==(const NumberSource&) const = default;
};

struct ScanFailed {
  ArgParseError error;
  bool operator==(const ScanFailed&) const = default;
};
/// A flag's value that is not one of its settings.
struct BadValue {
  const FlagSpec* flag;
  std::string value;  ///< Raw bytes, as given.
  bool operator==(const BadValue&) const = default;
};
/// Two occurrences of one setting in strict mode.
struct RepeatedFlag {
  GivenFlag first;
  GivenFlag second;
  bool operator==(const RepeatedFlag&) const = default;
};
struct OptionsConflict {
  const FlagSpec* first;
  const FlagSpec* second;
  bool operator==(const OptionsConflict&) const = default;
};
/// `flag` is useless given (`given` true) or without (`given` false) `other`.
struct UselessOption {
  const FlagSpec* flag;
  bool given;
  const FlagSpec* other;
  bool operator==(const UselessOption&) const = default;
};
struct UselessWithoutEither {
  const FlagSpec* flag;
  const FlagSpec* either;
  const FlagSpec* or_other;
  bool operator==(const UselessWithoutEither&) const = default;
};
struct TreeWithAllAll {
  bool operator==(const TreeWithAllAll&) const = default;
};
struct BadNumber {
  std::string value;  ///< UTF-8 text.
  NumberSource source;
  NumberErrorKind kind;
  std::uint64_t limit = 0;  ///< The largest value allowed, for `AboveLimit`.
  bool operator==(const BadNumber&) const = default;
};
struct BadGlob {
  std::string text;  ///< The glob compiler's error text.
  bool operator==(const BadGlob&) const = default;
};

/// Why the command line or an option-carrying variable cannot be accepted.
struct OptionError {
  std::variant<ScanFailed, BadValue, RepeatedFlag, OptionsConflict, UselessOption,
               UselessWithoutEither, TreeWithAllAll, BadNumber, BadGlob>
      detail;
  bool operator==(const OptionError&) const = default;
};

/// The error's text, without a trailing newline.
std::string fmt_option_error(const OptionError& error);

/// The line shown under the error, for the two errors that have one.
std::optional<std::string_view> option_error_hint(const OptionError& error);

/// `BadGlob` with the glob error's text.
OptionError glob_error_to_option_error(const text::GlobError& error);

}  // namespace kiv::options
