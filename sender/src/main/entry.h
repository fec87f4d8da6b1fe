// The sender's entry: options, settings, release step and the choice of mode.
#pragma once

namespace tavo {

/// Runs the program with its command line. Returns the exit status when no mode ran (an
/// informational option, a missing target or argument); once a mode has run, ends the
/// process itself with its status, after its tasks have stopped or had a short time to.
int SenderMain(int argc, char** argv);

}  // namespace tavo
