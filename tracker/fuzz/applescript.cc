// The macOS tracker's reading of what its AppleScript scripts log, on any output.
//
// Input: the captured output of osascript.
//
// Expected: each process once, in the order first logged, each window named after its title
// and its process; the result, logged again as PROCESS and WINDOW lines, reads as itself. A
// refused output gives an error that is safe to print.
#include <cstdint>
#include <set>
#include <string>
#include <utility>

#include "fuzz/fuzz.h"
#include "lib/darwin.h"
#include "terminal_text.h"

namespace {

using pelto::darwin::processWindows;
using pelto::darwin::scriptResult;

bool SameResult(const scriptResult& a, const scriptResult& b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!(a[i].proc == b[i].proc) || a[i].windows != b[i].windows)
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view output = fuzz::as_text(data, size);
  const pelto::Result<scriptResult> result = pelto::darwin::parseASOutput(output);
  if (!result) {
    FUZZ_CHECK(pelto::fuzz::IsPrintedSafely(result.error().message));
    return 0;
  }
  std::string logged;
  std::set<std::pair<std::string, int64_t>> seen;
  for (const processWindows& entry : *result) {
    FUZZ_CHECK(seen.emplace(entry.proc.name, entry.proc.id).second, "a process listed twice");
    logged += "PROCESS " + std::to_string(entry.proc.id) + ":" + entry.proc.name + "\n";
    const std::string suffix = " - " + entry.proc.name;
    for (const pelto::Window& window : entry.windows) {
      FUZZ_CHECK(window.Desktop == 0 && window.Name.ends_with(suffix),
                 fuzz::printable(window.Name));
      const std::string title = window.Name.substr(0, window.Name.size() - suffix.size());
      logged += "WINDOW " + std::to_string(window.ID) + ":" + title + "\n";
    }
  }
  const pelto::Result<scriptResult> again = pelto::darwin::parseASOutput(logged);
  FUZZ_CHECK(again && SameResult(*again, *result), fuzz::printable(logged));
  return 0;
}
