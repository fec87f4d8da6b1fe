// The window list from `wmctrl -l`, on any output.
//
// Input: the tool's output.
//
// Expected: no more windows than lines; each with a title of fields joined by single blanks,
// no system window among them; written back one line per window in the tool's form, they read
// as themselves. A refused output gives an error that is safe to print.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz.h"
#include "lib/linux.h"
#include "lib/text.h"
#include "terminal_text.h"

namespace {

// Titles as the list keeps them: white-space separated fields joined by single blanks.
std::string Joined(const std::vector<std::string_view>& fields) {
  std::string joined;
  for (std::string_view field : fields)
    joined += (joined.empty() ? "" : " ") + std::string(field);
  return joined;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view output = fuzz::as_text(data, size);
  const pelto::Result<std::vector<pelto::Window>> windows = pelto::ParseWindowList(output);
  if (!windows) {
    FUZZ_CHECK(pelto::fuzz::IsPrintedSafely(windows.error().message));
    return 0;
  }
  FUZZ_CHECK(windows->size() <= fuzz::split(output, '\n').size());
  std::string written;
  for (const pelto::Window& window : *windows) {
    FUZZ_CHECK(!window.Name.empty() && !window.IsSystem(), fuzz::printable(window.Name));
    FUZZ_CHECK(Joined(pelto::text::Fields(window.Name)) == window.Name,
               fuzz::printable(window.Name));
    written += std::to_string(window.ID) + "  " + std::to_string(window.Desktop) + " host " +
               window.Name + "\n";
  }
  const pelto::Result<std::vector<pelto::Window>> again = pelto::ParseWindowList(written);
  FUZZ_CHECK(again && *again == *windows, fuzz::printable(written));
  return 0;
}
