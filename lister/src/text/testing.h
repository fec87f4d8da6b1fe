// Helpers for tests of whatever writes styled pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "text/sgr.h"
#include "text/sink.h"
#include "text/style.h"

namespace kiv::text {

/// The bytes `fmt_styled_texts` writes for `pieces`.
inline std::string styled_texts_to_string(std::span<const StyledText> pieces) {
  std::string out;
  StringSink sink(out);
  (void)fmt_styled_texts(pieces, sink);
  return out;
}

/// Remembers what is written to it; fails every write from the `fail_from`th on (counting
/// from 0), with "no space left", counting every write tried.
class FailingSink final : public TextSink {
 public:
  std::error_code write(std::string_view text) override {
    if (writes++ >= fail_from)
      return std::make_error_code(std::errc::no_space_on_device);
    out.append(text);
    return {};
  }
  std::string out;
  std::size_t writes = 0;
  std::size_t fail_from = SIZE_MAX;
};

}  // namespace kiv::text
