// Natural-order comparison of names: file2 before file10, white space ignored.
#pragma once

#include <compare>
#include <string>
#include <string_view>

namespace kiv {

/// Compares two texts character by character, except that runs of the ASCII digits compare as
/// numbers (a run that starts with "0" compares digit by digit from the left, like a fraction)
/// and white space is skipped. Invalid UTF-8 bytes read as U+FFFD. Equal means equivalent:
/// "a b" and "ab" are equal.
std::weak_ordering natural_compare(std::string_view a, std::string_view b);

/// The same comparison on the full, locale-free lower-case mapping of each character, made
/// while reading (no lowered copy of either text).
std::weak_ordering natural_compare_ignore_case(std::string_view a, std::string_view b);

/// Appends to `key` the sort key of `text`: bytes that compare (byte by byte as unsigned
/// values, a proper prefix first) exactly as `natural_compare` (`ignore_case` false) or
/// `natural_compare_ignore_case` compares the texts, equal keys for equal texts. A sort that
/// makes each key once compares bytes instead of decoding, lowering and reading digit runs
/// again in every comparison.
void append_natural_sort_key(std::string_view text, bool ignore_case, std::string& key);

/// True for the characters with the Unicode White_Space property.
bool is_white_space(char32_t c);

}  // namespace kiv
