// Thinning out and ordering lists of files before they are shown: ignore patterns,
// directories only, the sort keys, reversal and directories first.
#pragma once

#include <compare>
#include <vector>

#include "fs/file.h"
#include "options/records.h"

namespace kiv::fs {

/// Removes every file whose name matches one of `patterns`, keeping the order of the rest.
void drop_ignored_files(std::vector<FileEntry>& files, const options::IgnorePatterns& patterns);

/// `drop_ignored_files` with the filter's patterns, then, with `only_dirs`, removes every file
/// that is not itself a directory (a link to one goes too).
void filter_children(const options::FileFilter& filter, std::vector<FileEntry>& files);

/// The ordering of `a` against `b` under `key`. Files that compare equal have no further
/// tie-break.
std::weak_ordering compare_by_sort_key(const options::SortKey& key, const FileEntry& a,
                                       const FileEntry& b);

/// Orders `files` in place: a stable sort by the filter's sort field, then the whole list
/// reversed with `reverse`, then, with `list_dirs_first`, everything that resolves to a
/// directory moved before the rest (each group keeping its order). Each file's key and
/// directory test is computed once, not once per comparison.
void sort_file_list(const options::FileFilter& filter, std::vector<FileEntry>& files);

}  // namespace kiv::fs
