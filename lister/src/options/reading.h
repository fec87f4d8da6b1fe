// Values of flags and variables read as numbers, with the option error that names them.
#pragma once

#include <cstdint>
#include <string_view>

#include "options/error.h"

namespace kiv::options {

/// `text` (UTF-8) as an unsigned number no larger than `max`; failure is `BadNumber` naming
/// `source`.
Result<std::uint64_t, OptionError> read_number(std::string_view text, NumberSource source,
                                               std::uint64_t max = UINT64_MAX);

}  // namespace kiv::options
