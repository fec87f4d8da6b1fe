// The one place that writes SGR escape sequences: styles as prefixes and resets, and runs of
// styled pieces with only the codes needed between neighbours.
#pragma once

#include <span>
#include <string>
#include <system_error>

#include "text/sink.h"
#include "text/style.h"

namespace kiv::text {

/// The sequence that ends every styled run.
inline constexpr std::string_view kResetSequence = "\x1b[0m";

/// Writes the style's prefix ("\x1b[" codes "m": flags, background, foreground); nothing
/// for a plain style. Returns the sink's first error.
std::error_code fmt_style_prefix(const TextStyle& style, TextSink& sink);

/// Writes the reset sequence, or nothing for a plain style.
std::error_code fmt_style_suffix(const TextStyle& style, TextSink& sink);

/// Prefix, text, suffix of one piece: how the log sink writes its coloured pieces.
std::error_code fmt_styled_text(const StyledText& piece, TextSink& sink);

/// Writes the pieces in order, emitting only what changes from one style to the next and a
/// final reset unless the last piece is plain. This is how cells, rows and lines are written.
std::error_code fmt_styled_texts(std::span<const StyledText> pieces, TextSink& sink);

}  // namespace kiv::text
