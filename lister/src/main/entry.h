// The lister's entry point.
#pragma once

namespace kiv {

/// Runs the lister on the process's command line and environment; returns the exit status.
int lister_main(int argc, char** argv);

}  // namespace kiv
