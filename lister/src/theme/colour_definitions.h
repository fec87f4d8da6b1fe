// The colour-definition language of LS_COLORS and ZOL_COLORS: entries "key=codes" separated
// by ":", codes being ";"-separated SGR numbers.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "text/style.h"
#include "theme/styles.h"

namespace kiv::theme {

/// The style of a definition's value: flags 1-5 and 7-9, colours 30-37, 40-47, 90-97,
/// 100-107, extended colours after 38 and 48; leading zeros of a piece are ignored and so is
/// anything unknown. A later piece overrides an earlier one.
TextStyle parse_colour_codes(std::string_view value);

/// The colour after a "38" or "48" at `pieces[next]`: "5;n" or "2;r;g;b". Advances `next`
/// past what it takes: nothing when the next piece is not a single character (it is left for
/// the main loop), "5" and one number, or "2" and up to three numbers even when they fail.
std::optional<text::TermColour> parse_extended_colour(std::span<const std::string_view> pieces,
                                                      std::size_t& next);

/// Calls `use` with the key and value of every entry that has exactly one "=" and a
/// non-empty key and value, in order; every other entry is skipped.
void for_each_definition(std::string_view text,
                         const std::function<void(std::string_view, std::string_view)>& use);

/// The keys that LS_COLORS knows (fi di ln pi bd cd so ex or): sets that slot to the
/// value's style and returns true; any other key gives false.
bool apply_ls_key(ThemeStyles& styles, std::string_view key, std::string_view value);

/// The further keys of ZOL_COLORS (every other two-letter slot key, and "sn" for all size
/// numbers, "sb" for all size units); false when the key is none of them.
bool apply_zol_key(ThemeStyles& styles, std::string_view key, std::string_view value);

/// True when a ZOL_COLORS value turns the built-in file-type colours off: it is "reset" or
/// begins with "reset:".
bool turns_file_types_off(std::string_view zol_colors);

}  // namespace kiv::theme
