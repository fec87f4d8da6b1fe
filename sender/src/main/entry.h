// The sender's entry: options, settings, release step and the choice of mode.
#pragma once

namespace tavo {

/// Runs the program with its command line; returns the exit status (modes that end the
/// process themselves never return).
int SenderMain(int argc, char** argv);

}  // namespace tavo
