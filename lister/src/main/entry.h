// The lister's entry point.
#pragma once

namespace kiv {

/// Runs the lister on the process's command line and environment; returns the exit status:
/// 0 listed (or help, version, a broken pipe), 1 an input or output error, 2 a path that
/// could not be examined, 3 an option error, 13 a directory that may not be opened.
int lister_main(int argc, char** argv);

}  // namespace kiv
