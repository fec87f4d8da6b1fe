// WAV generation.
#include "support/wav.h"

#include <cmath>
#include <cstdint>

namespace tavo::testing {
namespace {

void Put(std::string& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i)
    out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

std::string ToneWav(double seconds, int rate) {
  auto samples = static_cast<uint32_t>(seconds * rate);
  uint32_t data_size = samples * 2;
  std::string wav = "RIFF";
  Put(wav, 36 + data_size, 4);
  wav += "WAVEfmt ";
  Put(wav, 16, 4);                               // format chunk size
  Put(wav, 1, 2);                                // PCM
  Put(wav, 1, 2);                                // mono
  Put(wav, static_cast<uint32_t>(rate), 4);      // sample rate
  Put(wav, static_cast<uint32_t>(rate) * 2, 4);  // byte rate
  Put(wav, 2, 2);                                // block align
  Put(wav, 16, 2);                               // bits per sample
  wav += "data";
  Put(wav, data_size, 4);
  for (uint32_t i = 0; i < samples; ++i) {
    double value = std::sin(2 * M_PI * 440.0 * i / rate) * 8000;
    Put(wav, static_cast<uint32_t>(static_cast<int16_t>(value)) & 0xFFFF, 2);
  }
  return wav;
}

}  // namespace tavo::testing
