// Quoted forms of paths and texts, as messages and the options dump show values.
#pragma once

#include <string>
#include <string_view>

namespace kiv {

/// The quoted form of a raw operating-system string (a path, an argument): in double quotes,
/// NUL, tab, line feed and carriage return as \0 \t \n \r, a backslash, double quote or
/// apostrophe after a backslash, any other non-printable or grapheme-extending character as
/// \u{hex}, and each byte of an invalid UTF-8 sequence as \xHH.
std::string quote_os_str(std::string_view bytes);

/// The quoted form of a text: the same, but an apostrophe stays as it is.
std::string quote_str(std::string_view text);

}  // namespace kiv
