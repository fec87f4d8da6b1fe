// The active window from `xdotool getactivewindow`, on any output.
//
// Input: the tool's output.
//
// Expected: a plain decimal number of up to 18 digits between white space is read; what is
// read, written back with a line break, reads as itself. A refused output gives an error that
// is safe to print.
#include <cstdint>
#include <string>

#include "fuzz/fuzz.h"
#include "lib/linux.h"
#include "lib/text.h"
#include "terminal_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view output = fuzz::as_text(data, size);
  const pelto::Result<int64_t> active = pelto::ParseActiveWindow(output);
  const std::string_view number = pelto::text::TrimSpace(output);
  if (!number.empty() && number.size() <= 18 &&
      number.find_first_not_of("0123456789") == std::string_view::npos)
    FUZZ_CHECK(active.ok(), fuzz::printable(output));
  if (!active) {
    FUZZ_CHECK(pelto::fuzz::IsPrintedSafely(active.error().message));
    return 0;
  }
  const std::string written = std::to_string(*active) + "\n";
  const pelto::Result<int64_t> again = pelto::ParseActiveWindow(written);
  FUZZ_CHECK(again && *again == *active, written);
  return 0;
}
