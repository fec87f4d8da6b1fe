// A generated WAV file: a tone that a media center can play.
#pragma once

#include <string>

namespace tavo::testing {

/// A 16-bit mono PCM WAV of a 440 Hz tone lasting `seconds` at `rate` samples a second.
std::string ToneWav(double seconds, int rate = 22050);

}  // namespace tavo::testing
