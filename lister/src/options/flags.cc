// The lister's table of command-line flags.
#include "options/flags.h"

#include "text/utf8.h"

namespace kiv::options {

// Finds entries of the flag table and spells flags for messages, either as typed or as the table
// has them. Lookups scan the table in order and return the entry's own address, or null when
// nothing matches.
bool GivenFlag::operator==(const GivenFlag& other) const {
  if (kind != other.kind)
    return false;
  return kind == ShortLetter ? letter == other.letter : name == other.name;
}

bool flag_matches_spec(const GivenFlag& given, const FlagSpec& spec) {
  if (given.kind == GivenFlag::LongName)
    return given.name == spec.long_name;
  // Entries without a short letter never match a letter.
  return spec.short_letter && *spec.short_letter == given.letter;
}

const FlagSpec* lookup_long_flag(std::string_view name) {
  for (const FlagSpec* spec : ALL_FLAG_SPECS) {
    if (spec->long_name == name)
      return spec;
  }
  return nullptr;
}

const FlagSpec* lookup_short_flag(char letter) {
  for (const FlagSpec* spec : ALL_FLAG_SPECS) {
    if (spec->short_letter && *spec->short_letter == letter)
      return spec;
  }
  return nullptr;
}

std::string fmt_given_flag(const GivenFlag& given) {
  if (given.kind == GivenFlag::LongName)
    return "--" + std::string(given.name);
  std::string out = "-";
  // The cast keeps a byte such as 0xE9 from going negative, so it is written as U+00E9.
  utf8::append(out, static_cast<unsigned char>(given.letter));
  return out;
}

// Gives "--sort (-s)", or just "--icons" without a letter.
std::string fmt_flag_spec(const FlagSpec& spec) {
  std::string out = "--" + std::string(spec.long_name);
  if (spec.short_letter) {
    out += " (-";
    out += *spec.short_letter;
    out += ')';
  }
  return out;
}

std::string fmt_choices(std::span<const std::string_view> choices) {
  std::string out = "choices: ";
  for (std::size_t i = 0; i < choices.size(); ++i) {
    if (i > 0)
      out += ", ";
    out += choices[i];
  }
  return out;
}

}  // namespace kiv::options
