// Unsigned decimal numbers from flags and environment variables.
#pragma once

#include <cstdint>
#include <string_view>

#include "text/result.h"

namespace kiv::options {

/// Why a text is not a number, as an unsigned integer parser reports it.
enum class NumberErrorKind {
  Empty,         ///< "cannot parse integer from empty string"
  InvalidDigit,  ///< "invalid digit found in string"
  PosOverflow,   ///< "number too large to fit in target type"
  NegOverflow,   ///< "number too small to fit in target type"
  Zero,          ///< "number would be zero for non-zero type"
  AboveLimit,    ///< "number too large (at most N)": fits its type, but more than can be used
};

/// The parser's own text for `kind`.
std::string_view number_error_text(NumberErrorKind kind);

/// Reads `text` as an unsigned decimal number no larger than `max`: one optional leading "+"
/// and then at least one ASCII digit. A lone "+" or a leading "-" is an invalid digit.
Result<std::uint64_t, NumberErrorKind> parse_unsigned(std::string_view text, std::uint64_t max);

}  // namespace kiv::options
