// A window's geometry from `xwininfo -id ID -stats`, on any output, and whether it shows.
//
// Input: the tool's output.
//
// Expected: a width and height that are not negative; the geometry, written back in the
// tool's form, reads as itself. Whether a corner lies on the screen agrees with the same
// sums taken without overflow, for screens of several sizes. A refused output gives an error
// that is safe to print.
#include <cstdint>
#include <limits>
#include <string>

#include "fuzz/fuzz.h"
#include "lib/linux.h"
#include "terminal_text.h"

namespace {

using pelto::Geometry;
using pelto::ScreenSize;

// Wide enough for any corner.
__extension__ typedef __int128 Wide;

bool OnScreen(Wide x, Wide y, const ScreenSize& screen) {
  return x >= 0 && x < screen.width && y >= 0 && y < screen.height;
}

bool CornerOnScreen(const Geometry& g, const ScreenSize& screen) {
  const Wide right = Wide{g.x} + g.width;
  const Wide bottom = Wide{g.y} + g.height;
  return OnScreen(g.x, g.y, screen) || OnScreen(right, g.y, screen) ||
         OnScreen(g.x, bottom, screen) || OnScreen(right, bottom, screen);
}

std::string Written(const Geometry& g) {
  return "\nxwininfo: Window id: 0x1a00003 \"xterm\"\n\n"
         "  Absolute upper-left X:  " +
         std::to_string(g.x) + "\n  Absolute upper-left Y:  " + std::to_string(g.y) +
         "\n  Relative upper-left X:  0\n  Relative upper-left Y:  0\n  Width: " +
         std::to_string(g.width) + "\n  Height: " + std::to_string(g.height) +
         "\n  Depth: 24\n  Border width: 0\n  Map State: IsViewable\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view output = fuzz::as_text(data, size);
  const pelto::Result<Geometry> geometry = pelto::ParseGeometry(output);
  if (!geometry) {
    FUZZ_CHECK(pelto::fuzz::IsPrintedSafely(geometry.error().message));
    return 0;
  }
  const Geometry& g = *geometry;
  FUZZ_CHECK(g.width >= 0 && g.height >= 0);
  const std::string written = Written(g);
  const pelto::Result<Geometry> again = pelto::ParseGeometry(written);
  FUZZ_CHECK(again && again->x == g.x && again->y == g.y && again->width == g.width &&
                 again->height == g.height,
             written);
  constexpr int64_t kMost = std::numeric_limits<int64_t>::max();
  for (const ScreenSize& screen :
       {ScreenSize{1920, 1080}, ScreenSize{1, 1}, ScreenSize{0, 0}, ScreenSize{kMost, kMost}}) {
    FUZZ_CHECK(pelto::HasCornerOnScreen(g, screen) == CornerOnScreen(g, screen),
               std::to_string(screen.width) + "x" + std::to_string(screen.height));
  }
  return 0;
}
