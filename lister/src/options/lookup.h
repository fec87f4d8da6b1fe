// The three lookups by which every deduction step reads the scanned command line.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "options/error.h"
#include "options/scan.h"

namespace kiv::options {

/// Which given flags a lookup counts: those naming one table entry, or either of a pair
/// read as one setting (such as `binary` and `bytes`).
struct FlagTest {
  FlagTest(const FlagSpec& spec) : first(&spec) {}  // NOLINT(google-explicit-constructor)
  FlagTest(const FlagSpec& a, const FlagSpec& b) : first(&a), second(&b) {}

  bool operator()(const GivenFlag& given) const;

  const FlagSpec* first;
  const FlagSpec* second = nullptr;
};

/// Whether a value-less occurrence passes `test`. In strict mode two or more such
/// occurrences are `RepeatedFlag`(first, second).
Result<bool, OptionError> has_flag_where(const FlagMatches& matches, FlagTest test);

/// The value of the last occurrence with a value that passes `test`, or nothing. In strict
/// mode two or more such occurrences are `RepeatedFlag`(first, second).
Result<std::optional<std::string_view>, OptionError> get_flag_value_where(
    const FlagMatches& matches, FlagTest test);

/// How often `spec` was given, with or without a value; never an error.
std::size_t count_flag(const FlagMatches& matches, const FlagSpec& spec);

/// The last value-less occurrence naming one of `specs`, searched from the end: how the
/// deduction finds which of several competing flags came last.
const FlagSpec* last_given_of(const FlagMatches& matches,
                              std::initializer_list<const FlagSpec*> specs);

}  // namespace kiv::options
