// Deduction of the view: its mode, the console width and how names are decorated.
#pragma once

#include <cstdint>

#include "options/environment.h"
#include "options/error.h"
#include "options/records.h"
#include "options/scan.h"

namespace kiv::options {

/// Lines, grid, long view, grid of tables or tree, with the records each carries.
Result<ViewMode, OptionError> deduce_view_mode(const FlagMatches& matches, const Environment& env);

/// The width flag, or `COLUMNS` without it.
Result<WidthSetting, OptionError> deduce_width(const FlagMatches& matches, const Environment& env);

/// The most spaces `ZOL_ICON_SPACING` may ask for after each icon. Every painted name holds
/// its spacing, and more than a wide terminal line of it can only waste memory (4 GiB per name
/// at the type's limit), so larger values are refused.
inline constexpr std::uint32_t MAX_ICON_SPACING = 256;

/// Type indicators, icons with `ZOL_ICON_SPACING` (at most `MAX_ICON_SPACING`), hyperlinks.
Result<FileStyleOptions, OptionError> deduce_file_style(const FlagMatches& matches,
                                                        const Environment& env);

}  // namespace kiv::options
