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

/// Sorts `files` and writes them in the chosen view; an empty list writes nothing. `parent`
/// is the directory they were read from (none for the file arguments). Returns the first
/// write error.
Result<void, std::error_code> list_files(const Lister& lister,
                                         const std::shared_ptr<const fs::DirListing>& parent,
                                         std::vector<fs::FileEntry> files, ListOrder order);

/// What the records of a listing must read when they are made: the names-only views need no
/// extended attributes.
fs::EntryReads entry_reads_for(const options::View& view);

}  // namespace kiv::main
