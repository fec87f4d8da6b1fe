// View dispatch: one list of files (the file arguments, or the entries of one directory)
// written in the view that the options chose.
#pragma once

#include <memory>
#include <system_error>
#include <vector>

#include "fs/dir.h"
#include "fs/file.h"
#include "main/lister.h"
#include "options/records.h"
#include "result.h"

namespace kiv::main {

/// How a list arrives at `list_files`.
enum class ListOrder {
  AsGiven,     ///< in command-line order: the view sorts it
  SortedOnce,  ///< already sorted with the lister's filter (a directory's entries)
};

/// Sorts `files` and writes them in the chosen view; an empty list writes nothing. The files
/// are examined with `context.needs`; `parent` is the directory they were read from (none for
/// the file arguments). Returns the first write error.
Result<void, std::error_code> list_files(const ListingContext& context, const ListingSinks& sinks,
                                         const std::shared_ptr<const fs::DirListing>& parent,
                                         std::vector<fs::FileEntry> files, ListOrder order);

/// What examining a file reads for `view`: the attributes that the long views show (a table
/// with its marker, attribute rows, security contexts), the mount of every file when mount
/// details are shown, the canonical path of links for hyperlinks, emptiness tests for icons.
/// The lines and grid views, and the tree without a table, read no attributes.
fs::ExamineNeeds examine_needs_for(const options::View& view);

}  // namespace kiv::main
