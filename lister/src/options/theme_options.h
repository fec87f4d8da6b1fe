// Deduction of the colour settings that the theme is built from.
#pragma once

#include "options/environment.h"
#include "options/error.h"
#include "options/records.h"
#include "options/scan.h"

namespace kiv::options {

/// When to colour (`NO_COLOR`, the colour flags), the size scale, and the raw `LS_COLORS`
/// and `ZOL_COLORS` definitions, which are not read when colours are never used.
Result<ThemeOptions, OptionError> deduce_theme_options(const FlagMatches& matches,
                                                       const Environment& env);

}  // namespace kiv::options
