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
#include "output/details.h"
#include "text/result.h"

namespace kiv::main {

/// How a list arrives at `list_files`.
enum class ListOrder {
  AsGiven,     ///< in command-line order: the view sorts it
  SortedOnce,  ///< already sorted with the context's `sort` (a directory's entries)
};

/// Sorts `files` and writes them in the chosen view; an empty list writes nothing. The files
/// are examined with `context.needs`; `parent` is the directory they were read from (none for
/// the file arguments). Returns the first write error. `unreadable` is set when the tree
/// met a directory or an entry it could not read (shown as an error row).
Result<void, std::error_code> list_files(const ListingContext& context, const ListingSinks& sinks,
                                         const std::shared_ptr<const fs::DirListing>& parent,
                                         std::vector<fs::FileEntry> files, ListOrder order,
                                         bool* unreadable = nullptr);

/// The options of the long view and of the tree, when `view` shows them (not the grid of
/// long tables, which reads its lists as the other views do).
const options::DetailsOptions* details_view(const options::View& view);

/// The renderer of a list in the long view or the tree: `details` are the view's options;
/// `recursion` is false for the grid of tables falling back to a long table.
output::DetailsRenderer details_renderer(const ListingContext& context,
                                         const std::shared_ptr<const fs::DirListing>& parent,
                                         std::vector<fs::FileEntry> files, ListOrder order,
                                         const options::DetailsOptions& details, bool recursion);

/// What examining a file reads for `view`: the attributes that the long views show (a table
/// with its marker, attribute rows, security contexts), the mount of every file when mount
/// details are shown, the canonical path of links for hyperlinks, emptiness tests for icons.
/// The lines and grid views, and the tree without a table, read no attributes.
fs::ExamineNeeds examine_needs_for(const options::View& view);

}  // namespace kiv::main
