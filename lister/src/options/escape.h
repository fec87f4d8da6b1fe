// Control characters made visible, so that untrusted text cannot drive the terminal.
#pragma once

#include <string>
#include <string_view>

namespace kiv::options {

/// `text` (UTF-8) with each control character (U+0000 to U+001F, U+007F to U+009F) written
/// as \t, \n, \r or \u{hex}, as names are escaped in listings.
std::string escape_control_characters(std::string_view text);

}  // namespace kiv::options
