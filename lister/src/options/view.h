// Deduction of the view: its mode, the console width and how names are decorated.
#pragma once

#include "options/environment.h"
#include "options/error.h"
#include "options/records.h"
#include "options/scan.h"

namespace kiv::options {

/// Lines, grid, long view, grid of tables or tree, with the records each carries.
Result<ViewMode, OptionError> deduce_view_mode(const FlagMatches& matches, const Environment& env);

/// The width flag, or `COLUMNS` without it.
Result<WidthSetting, OptionError> deduce_width(const FlagMatches& matches, const Environment& env);

/// Type indicators, icons with `ZOL_ICON_SPACING`, hyperlinks.
Result<FileStyleOptions, OptionError> deduce_file_style(const FlagMatches& matches,
                                                        const Environment& env);

}  // namespace kiv::options
