// Grouped numbers and byte counts.
#include "output/size_format.h"

#include <array>
#include <cmath>

#include <fmt/format.h>

#include "text/width.h"

namespace kiv::output {

namespace {

constexpr std::array<std::string_view, 16> kPrefixSymbols = {
    "k", "M", "G", "T", "P", "E", "Z", "Y", "Ki", "Mi", "Gi", "Ti", "Pi", "Ei", "Zi", "Yi"};

struct Scaled {
  double value;
  unsigned steps;  ///< at least one
};

// Divides `n` by `base` (1000 or 1024) until it is below `base` or eight divisions are made.
// Every 64-bit count is below the base after seven, so the value always fits a prefix.
Scaled scale(std::uint64_t n, double base) {
  double x = static_cast<double>(n);
  unsigned steps = 0;
  do {
    x /= base;
    ++steps;
  } while (x >= base && steps < 8);
  return {x, steps};
}

// The binary magnitude class of `n`: kNoPrefix below 1024, else 8 to 15.
unsigned binary_magnitude(std::uint64_t n) {
  return n < 1024 ? kNoPrefix : 8 + scale(n, 1024.0).steps - 1;
}

}  // namespace

std::string_view unit_prefix_symbol(unsigned index) {
  return index < kPrefixSymbols.size() ? kPrefixSymbols[index] : std::string_view();
}

std::string group_digits(std::uint64_t n, std::string_view separator) {
  const fmt::format_int digits(n);
  const std::string_view text(digits.data(), digits.size());
  if (separator.empty() || text.size() <= 3)
    return std::string(text);
  std::string out;
  out.reserve(text.size() + (text.size() - 1) / 3 * separator.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i != 0 && (text.size() - i) % 3 == 0)
      out.append(separator);
    out.push_back(text[i]);
  }
  return out;
}

std::string one_fraction_digit(double value, std::string_view decimal) {
  std::string text = fmt::format("{:.1f}", value);
  const std::size_t point = text.find('.');
  if (point != std::string::npos)
    text.replace(point, 1, decimal);
  return text;
}

StyledCell byte_count_cell(std::uint64_t n, options::SizeFormat format, const theme::Theme& theme,
                           const NumberSeparators& separators) {
  using options::SizeFormat;
  if (format == SizeFormat::JustBytes)
    return cell_from_string(size_number_style(theme, binary_magnitude(n)),
                            group_digits(n, separators.thousands));

  const bool binary = format == SizeFormat::BinaryBytes;
  const std::uint64_t base = binary ? 1024 : 1000;
  if (n < base)
    return cell_from_string(size_number_style(theme, kNoPrefix),
                            group_digits(n, separators.thousands));

  const Scaled scaled = scale(n, static_cast<double>(base));
  const unsigned prefix = (binary ? 8 : 0) + scaled.steps - 1;
  // Below 1000 or 1024 at most, so the rounded value always fits.
  std::string number = scaled.value < 10
                           ? one_fraction_digit(scaled.value, separators.decimal)
                           : group_digits(static_cast<std::uint64_t>(std::llround(scaled.value)),
                                          separators.thousands);
  StyledCell cell = cell_from_string(size_number_style(theme, prefix), std::move(number));
  append_cell(cell, cell_from_str(size_unit_style(theme, prefix), unit_prefix_symbol(prefix)));
  return cell;
}

}  // namespace kiv::output
