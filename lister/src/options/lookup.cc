// The three lookups of the scanned command line.
#include "options/lookup.h"

namespace kiv::options {

namespace {

// The first two occurrences that pass, for the strict check.
template <typename Counted>
std::optional<RepeatedFlag> repeated(const FlagMatches& matches, Counted counted) {
  // Null until one occurrence passes, then points into `matches`, which outlives this call.
  const GivenFlag* first = nullptr;
  for (const FlagOccurrence& occurrence : matches.occurrences) {
    if (!counted(occurrence))
      continue;
    // Stops at the second hit, so a third or later repeat is never reported.
    if (first)
      return RepeatedFlag{*first, occurrence.flag};
    first = &occurrence.flag;
  }
  return std::nullopt;
}

}  // namespace

// `second` is null for a test built from one table entry.
bool FlagTest::operator()(const GivenFlag& given) const {
  return flag_matches_spec(given, *first) || (second && flag_matches_spec(given, *second));
}

Result<bool, OptionError> has_flag_where(const FlagMatches& matches, FlagTest test) {
  const auto counted = [&](const FlagOccurrence& o) { return !o.value && test(o.flag); };
  if (matches.strictness == Strictness::Strict) {
    // With a pair as the test, one of each entry counts as a repeat, even though neither was given
    // twice.
    if (auto twice = repeated(matches, counted))
      return fail(OptionError{*twice});
  }
  for (const FlagOccurrence& occurrence : matches.occurrences) {
    if (counted(occurrence))
      return true;
  }
  return false;
}

Result<std::optional<std::string_view>, OptionError> get_flag_value_where(
    const FlagMatches& matches, FlagTest test) {
  const auto counted = [&](const FlagOccurrence& o) { return o.value && test(o.flag); };
  if (matches.strictness == Strictness::Strict) {
    if (auto twice = repeated(matches, counted))
      return fail(OptionError{*twice});
  }
  // From the end, so that the last value wins; after the strict check at most one is left. The
  // view returned refers to the scanned text and must not outlive it.
  for (auto it = matches.occurrences.rbegin(); it != matches.occurrences.rend(); ++it) {
    if (counted(*it))
      return std::optional<std::string_view>(*it->value);
  }
  // Not being given is a success holding nothing, not an error.
  return std::optional<std::string_view>();
}

std::size_t count_flag(const FlagMatches& matches, const FlagSpec& spec) {
  std::size_t count = 0;
  for (const FlagOccurrence& occurrence : matches.occurrences) {
    if (flag_matches_spec(occurrence.flag, spec))
      ++count;
  }
  return count;
}

const FlagSpec* last_given_of(const FlagMatches& matches,
                              std::initializer_list<const FlagSpec*> specs) {
  for (auto it = matches.occurrences.rbegin(); it != matches.occurrences.rend(); ++it) {
    if (it->value)
      continue;
    // The position on the command line decides, not the order of `specs`.
    for (const FlagSpec* spec : specs) {
      if (flag_matches_spec(it->flag, *spec))
        return spec;
    }
  }
  return nullptr;
}

}  // namespace kiv::options
