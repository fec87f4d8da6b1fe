// The help text and the version banner.
#pragma once

#include <string>
#include <string_view>

namespace kiv::options {

/// The help text: 62 lines, each ending with a line break; no colours.
std::string_view help_text();

/// The three-line version banner, ending with a line break.
std::string version_text();

}  // namespace kiv::options
