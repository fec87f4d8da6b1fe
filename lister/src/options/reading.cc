// Values of flags and variables read as numbers.
#include "options/reading.h"

namespace kiv::options {

Result<std::uint64_t, OptionError> read_number(std::string_view text, NumberSource source,
                                               std::uint64_t max) {
  auto parsed = parse_unsigned(text, max);
  if (!parsed)
    return fail(OptionError{BadNumber{std::string(text), source, parsed.error()}});
  return *parsed;
}

}  // namespace kiv::options
