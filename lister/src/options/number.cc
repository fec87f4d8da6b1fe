// Unsigned decimal numbers from flags and environment variables.
#include "options/number.h"

namespace kiv::options {

// Reads unsigned decimal text against a limit set by the caller and supplies the wording for each
// kind of failure. Parsing yields only the empty, invalid digit and positive overflow kinds; the
// rest just have texts here.
std::string_view number_error_text(NumberErrorKind kind) {
  switch (kind) {
    case NumberErrorKind::Empty:
      return "cannot parse integer from empty string";
    case NumberErrorKind::InvalidDigit:
      return "invalid digit found in string";
    case NumberErrorKind::PosOverflow:
      return "number too large to fit in target type";
    case NumberErrorKind::NegOverflow:
      return "number too small to fit in target type";
    case NumberErrorKind::Zero:
      return "number would be zero for non-zero type";
    case NumberErrorKind::AboveLimit:
      return "number too large";
  }
  return "";
}

Result<std::uint64_t, NumberErrorKind> parse_unsigned(std::string_view text, std::uint64_t max) {
  if (text.empty())
    return fail(NumberErrorKind::Empty);
  std::string_view digits = text;
  if (digits.front() == '+')
    digits.remove_prefix(1);
  if (digits.empty())
    return fail(NumberErrorKind::InvalidDigit);

  // Left to right, so whichever fault comes first is the one reported.
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9')
      return fail(NumberErrorKind::InvalidDigit);
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so `value` can't wrap. For a limit of 4294967295 and a value of
    // 429496729, digit 5 passes, while 6 lowers the bound to 429496728 and fails.
    if (value > (max - digit) / 10)
      return fail(NumberErrorKind::PosOverflow);
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace kiv::options
