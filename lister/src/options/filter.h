// Deduction of what to do with directory arguments and of the file filter.
#pragma once

#include "options/error.h"
#include "options/records.h"
#include "options/scan.h"

namespace kiv::options {

/// List, treat as files, or descend (as a tree only when `mode` is the details one).
Result<DirAction, OptionError> deduce_dir_action(const FlagMatches& matches, const ViewMode& mode);

/// The recursion's depth limit from the level flag.
Result<RecurseOptions, OptionError> deduce_recurse_options(const FlagMatches& matches, bool tree);

/// Sort field and order, directories first or only, dot files, ignore globs, git-ignore.
Result<FileFilter, OptionError> deduce_filter(const FlagMatches& matches);

Result<SortKey, OptionError> deduce_sort_field(const FlagMatches& matches);
Result<DotFilter, OptionError> deduce_dot_filter(const FlagMatches& matches);
/// Every piece of the pipe-separated value is compiled; the last failing piece is reported.
Result<IgnorePatterns, OptionError> deduce_ignore_patterns(const FlagMatches& matches);
Result<GitIgnoreMode, OptionError> git_ignore_mode_from_flags(const FlagMatches& matches);

}  // namespace kiv::options
