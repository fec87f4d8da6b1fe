// File sizes and other counts as the details table writes them: grouped digits with the
// locale's separators, and byte counts with decimal or binary unit prefixes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "options/records.h"
#include "output/cell.h"
#include "output/listing_environment.h"
#include "theme/theme.h"

namespace kiv::output {

/// The magnitude classes of byte counts: 0-7 the decimal prefixes k to Y (powers of 1000),
/// 8-15 the binary ones Ki to Yi (powers of 1024); `kNoPrefix` is plain bytes.
inline constexpr unsigned kNoPrefix = 16;

/// "k", "M", ... "Y" for 0-7, "Ki", "Mi", ... "Yi" for 8-15; "" for anything else.
std::string_view unit_prefix_symbol(unsigned index);

/// The decimal digits of `n` with `separator` between groups of three, counted from the right
/// (1,234,567); an empty separator gives the plain digits.
std::string group_digits(std::uint64_t n, std::string_view separator);

/// `value` with one fraction digit (rounded to nearest) and `decimal` for the point.
std::string one_fraction_digit(double value, std::string_view decimal);

/// A byte count in `format`: under 1000 (decimal) or 1024 (binary) the digits alone, else the
/// number scaled to below that with its prefix symbol after it ("1.5" "k", "15" "Ki"), in
/// the theme's size styles for its magnitude; `JustBytes` the grouped digits, styled by the
/// count's binary magnitude.
StyledCell byte_count_cell(std::uint64_t n, options::SizeFormat format, const theme::Theme& theme,
                           const NumberSeparators& separators);

}  // namespace kiv::output
