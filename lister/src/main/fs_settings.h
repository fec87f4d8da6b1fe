// The settings of the file-system layer, made from the options where the two meet.
#pragma once

#include "fs/dir.h"
#include "fs/sort.h"
#include "options/records.h"

namespace kiv::main {

/// How lists are ordered under `filter`.
fs::SortSettings sort_settings(const options::FileFilter& filter);

/// What the list of a directory keeps under `filter`, once read.
fs::ChildFilter child_filter(const options::FileFilter& filter);

/// How directories are walked under `filter`: "." and ".." and dot files from its
/// `dot_filter`, git-ignore from its `git_ignore`.
fs::DirWalkSettings walk_settings(const options::FileFilter& filter, bool deref_links,
                                  const fs::GitIgnoreCheck* git_cache);

/// Whether the options need the git cache: git-ignore filtering, or a long view whose table
/// has the git column.
bool wants_git_cache(const options::ListingOptions& options);

}  // namespace kiv::main
