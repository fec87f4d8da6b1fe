// Helpers for tests of whatever writes styled pieces.
#pragma once

#include <span>
#include <string>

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

}  // namespace kiv::text
