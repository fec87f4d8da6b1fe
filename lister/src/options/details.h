// Deduction of the long view's table and of the details options of the long, grid-of-tables
// and tree views.
#pragma once

#include "options/environment.h"
#include "options/error.h"
#include "options/records.h"
#include "options/scan.h"

namespace kiv::options {

/// Columns, size, time and user formats; `TIME_STYLE` when the time-style flag is absent.
Result<TableOptions, OptionError> deduce_table_options(const FlagMatches& matches,
                                                       const Environment& env);

/// The long view's details around `table`.
Result<DetailsOptions, OptionError> deduce_details_options(const FlagMatches& matches,
                                                           TableOptions table);

/// The grid of tables' row threshold from `ZOL_GRID_ROWS`.
Result<RowThreshold, OptionError> row_threshold_from_env(const Environment& env);

/// The tree view without the long flag: names only, no table.
Result<DetailsOptions, OptionError> tree_details_options(const FlagMatches& matches);

/// In strict mode, refuses the flags that only the long view uses when it is not chosen.
Result<void, OptionError> check_long_only_flags(const FlagMatches& matches);

}  // namespace kiv::options
