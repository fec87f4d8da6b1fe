// The screen size from `xdpyinfo | grep dimensions`, on any output.
//
// Input: the tool's output.
//
// Expected: a size that is not negative and that, written back in the tool's form, reads as
// itself; else an error that is safe to print.
#include <cstdint>
#include <string>

#include "fuzz/fuzz.h"
#include "lib/linux.h"
#include "terminal_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view output = fuzz::as_text(data, size);
  const pelto::Result<pelto::ScreenSize> screen = pelto::ParseScreenSize(output);
  if (!screen) {
    FUZZ_CHECK(pelto::fuzz::IsPrintedSafely(screen.error().message));
    return 0;
  }
  FUZZ_CHECK(screen->width >= 0 && screen->height >= 0);
  const std::string size_text =
      std::to_string(screen->width) + "x" + std::to_string(screen->height);
  const std::string written = "  dimensions:    " + size_text + " pixels (508x285 millimeters)\n";
  const pelto::Result<pelto::ScreenSize> again = pelto::ParseScreenSize(written);
  FUZZ_CHECK(again && again->width == screen->width && again->height == screen->height, written);
  return 0;
}
