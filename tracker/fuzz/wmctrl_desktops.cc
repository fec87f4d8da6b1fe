// The current desktop from `wmctrl -d`, on any output.
//
// Input: the tool's output.
//
// Expected: 0, or the number of a line marked "*"; written back as such a line among others,
// it reads as itself. A refused output gives an error that is safe to print.
#include <cstdint>
#include <string>

#include "fuzz/fuzz.h"
#include "lib/linux.h"
#include "lib/text.h"
#include "terminal_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view output = fuzz::as_text(data, size);
  const pelto::Result<int64_t> current = pelto::ParseCurrentDesktop(output);
  if (!current) {
    FUZZ_CHECK(pelto::fuzz::IsPrintedSafely(current.error().message));
    return 0;
  }
  if (*current != 0) {
    bool marked = false;
    for (const auto& fields : pelto::text::LineFields(output)) {
      if (fields.size() >= 2 && fields[1] == "*") {
        const pelto::Result<int64_t> number = pelto::ParseInteger(fields[0], true);
        marked = marked || (number && *number == *current);
      }
    }
    FUZZ_CHECK(marked, std::to_string(*current) + " is on no marked line");
  }
  const std::string written = "0  - DG: 1920x1080  VP: N/A  WA: 0,0 1920x1080  one\n" +
                              std::to_string(*current) +
                              "  * DG: 1920x1080  VP: 0,0  WA: 0,0 1920x1080  two\n"
                              "3  - DG: 1920x1080  VP: N/A  WA: 0,0 1920x1080  three\n";
  const pelto::Result<int64_t> again = pelto::ParseCurrentDesktop(written);
  FUZZ_CHECK(again && *again == *current, written);
  return 0;
}
