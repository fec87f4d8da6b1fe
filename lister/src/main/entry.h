// The lister's entry point.
#pragma once

#include "main/lister.h"
#include "main/terminal.h"
#include "options/parse.h"

namespace kiv {

namespace main {

/// The context of a listing of `listing`, with standard output going to `terminal`: the
/// paths ("." when none), the workers, the git cache when the options need one (with the
/// listing's `GIT_DIR`, its status lists collected as one query per worker), the console
/// width (the width setting, else the terminal's), the theme, the host name when hyperlinks
/// are on, what each file's examination reads and the mount table it looks mounts up in, and
/// the tables' environment when the view has a table.
ListingContext listing_context(options::Listing listing, const OutputTerminal& terminal);

}  // namespace main

/// Runs the lister on the process's command line and environment; returns the exit status:
/// 0 listed (or help, version, a broken pipe), 1 an input or output error, 2 a path that
/// could not be examined, 3 an option error, 13 a directory that may not be opened.
int lister_main(int argc, char** argv);

}  // namespace kiv
