// Name escaping: control characters in names and paths shown in a visible form, never sent
// to the terminal as they are.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "text/style.h"

namespace kiv::text {

/// Appends `text` to `pieces` as runs of ordinary characters in `good` and each control
/// character (U+0000-U+001F, U+007F-U+009F) as its own piece in `bad`: "\t", "\n", "\r", or
/// "\u{hex}" for the others. Without control characters the text itself becomes the single
/// piece (an empty text gives one empty piece), moved, not copied. Bytes that are not UTF-8
/// are shown as U+FFFD, so no raw C1 byte reaches the terminal either.
void escape_name(std::string text, std::vector<StyledText>& pieces, TextStyle good, TextStyle bad);

/// The same for a text that outlives the pieces: the single piece borrows it.
void escape_name_borrowed(std::string_view text, std::vector<StyledText>& pieces, TextStyle good,
                          TextStyle bad);

/// True when `text` holds nothing that `escape_name` would change.
bool needs_no_escaping(std::string_view text);

/// `text` as one plain string with its control characters escaped as `escape_name` shows
/// them and invalid UTF-8 as U+FFFD: outside text (a path, a pattern, a library's message)
/// put into a message, so that it can neither drive the terminal nor split the line.
std::string escaped_text(std::string_view text);

}  // namespace kiv::text
