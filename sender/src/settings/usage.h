// The sender's usage text.
#pragma once

#include <string>
#include <string_view>

namespace tavo {

/// The usage text for the invocation name `program`, with `option_listing` (one line per
/// option) in its options section.
std::string UsageText(std::string_view program, std::string_view option_listing);

/// Writes UsageText to standard error; write failures are ignored.
void Usage(std::string_view program, std::string_view option_listing);

}  // namespace tavo
