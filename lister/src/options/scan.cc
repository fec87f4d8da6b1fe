// The argument scanner.
#include "options/scan.h"

#include "text/escape.h"
#include "text/utf8.h"

namespace kiv::options {

namespace {

using ScanStep = Result<void, ArgParseError>;

// A cluster "=" form: the letters before the first "=" are flags, the rest the value of
// the last of them.
ScanStep scan_cluster_with_value(std::string_view letters, std::string_view value,
                                 FlagMatches& flags) {
  // For "-ab=5" the letters are "ab" and the value is "5": a is recorded bare and b with "5".
  for (std::size_t i = 0; i < letters.size(); ++i) {
    const char letter = letters[i];
    const FlagSpec* spec = lookup_short_flag(letter);
    if (!spec)
      return fail(ArgParseError{UnknownShortFlag{letter}});
    const bool last = i + 1 == letters.size();
    if (!last) {
      // The value belongs to the last letter, so an earlier one that needs a value has none,
      // although in "-ab5", without the "=", it would take "b5".
      if (spec->takes_value())
        return fail(ArgParseError{MissingValue{GivenFlag::short_letter(letter), spec->choices}});
      flags.occurrences.push_back({GivenFlag::short_letter(letter), std::nullopt});
    } else {
      if (!spec->takes_value())
        return fail(ArgParseError{UnexpectedValue{GivenFlag::short_letter(letter)}});
      flags.occurrences.push_back({GivenFlag::short_letter(letter), value});
    }
  }
  return {};
}

}  // namespace

// Walks the arguments once, left to right, and appends an occurrence for each flag, repeats
// included. The strictness is only stored for the later lookups and changes nothing here. Values
// and paths are views, so the strings in arguments must outlive the result.
Result<ScanResult, ArgParseError> scan_arguments(std::span<const std::string> arguments,
                                                 Strictness strictness) {
  ScanResult result;
  result.flags.strictness = strictness;
  bool reading_flags = true;

  for (std::size_t index = 0; index < arguments.size(); ++index) {
    const std::string_view arg = arguments[index];
    // The empty test has to come before arg[0] is read. An empty argument and a lone "-" count as
    // paths, and after "--" so does everything else.
    if (!reading_flags || arg.empty() || arg == "-" || arg[0] != '-') {
      result.frees.push_back(arg);
      continue;
    }
    if (arg == "--") {
      reading_flags = false;
      continue;
    }

    const bool has_next = index + 1 < arguments.size();
    if (arg.starts_with("--")) {
      const std::string_view long_part = arg.substr(2);
      const std::size_t equals = long_part.find('=');
      // Both sides of the "=" must be non-empty. For "--name=5" equals is 4, and 5 < 6 takes the
      // value "5"; for "--name=" 5 < 5 fails and the whole text, "=" included, is looked up below.
      if (equals != std::string_view::npos && equals != 0 && equals + 1 < long_part.size()) {
        const std::string_view name = long_part.substr(0, equals);
        const FlagSpec* spec = lookup_long_flag(name);
        if (!spec)
          return fail(ArgParseError{UnknownLongFlag{std::string(name)}});
        const GivenFlag given = GivenFlag::long_name(spec->long_name);
        if (!spec->takes_value())
          return fail(ArgParseError{UnexpectedValue{given}});
        result.flags.occurrences.push_back({given, long_part.substr(equals + 1)});
        continue;
      }
      const FlagSpec* spec = lookup_long_flag(long_part);
      if (!spec)
        return fail(ArgParseError{UnknownLongFlag{std::string(long_part)}});
      const GivenFlag given = GivenFlag::long_name(spec->long_name);
      if (!spec->takes_value()) {
        result.flags.occurrences.push_back({given, std::nullopt});
      } else if (has_next) {
        // The next argument is the value whatever it looks like, even "--" or another flag.
        // Advancing index keeps the loop from scanning it again.
        result.flags.occurrences.push_back({given, std::string_view(arguments[++index])});
      } else {
        return fail(ArgParseError{MissingValue{given, spec->choices}});
      }
      continue;
    }

    const std::string_view cluster = arg.substr(1);
    const std::size_t equals = cluster.find('=');
    // Splitting at the first "=" leaves later ones in the value: "-a=b=c" gives a the value "b=c".
    // With nothing after the "=", the loop below handles the cluster, and "-a=" gives a the value
    // "=" if it takes one.
    if (equals != std::string_view::npos && equals != 0 && equals + 1 < cluster.size()) {
      auto step = scan_cluster_with_value(cluster.substr(0, equals), cluster.substr(equals + 1),
                                          result.flags);
      if (!step)
        return fail(std::move(step).error());
      continue;
    }
    for (std::size_t i = 0; i < cluster.size(); ++i) {
      const char letter = cluster[i];
      const FlagSpec* spec = lookup_short_flag(letter);
      if (!spec)
        return fail(ArgParseError{UnknownShortFlag{letter}});
      const GivenFlag given = GivenFlag::short_letter(letter);
      if (!spec->takes_value()) {
        result.flags.occurrences.push_back({given, std::nullopt});
        continue;
      }
      // The first letter that takes a value claims the rest of the cluster: in "-ab5", if only b
      // takes one, it gets "5". As the last letter it takes the next argument instead.
      if (i + 1 < cluster.size()) {
        result.flags.occurrences.push_back({given, cluster.substr(i + 1)});
      } else if (has_next) {
        result.flags.occurrences.push_back({given, std::string_view(arguments[++index])});
      } else {
        return fail(ArgParseError{MissingValue{given, spec->choices}});
      }
      // Any letters left were the value and must not be read as flags.
      break;
    }
  }
  return result;
}

namespace {

// An unknown flag is whatever the user typed, escape sequences included: it is shown the
// way names are, with its control characters made visible.
using text::escaped_text;

}  // namespace

std::string fmt_arg_parse_error(const ArgParseError& error) {
  if (const auto* missing = std::get_if<MissingValue>(&error)) {
    std::string out = "Flag " + fmt_given_flag(missing->flag) + " needs a value";
    if (!missing->choices.empty())
      out += " (" + fmt_choices(missing->choices) + ")";
    return out;
  }
  if (const auto* unexpected = std::get_if<UnexpectedValue>(&error))
    return "Flag " + fmt_given_flag(unexpected->flag) + " cannot take a value";
  if (const auto* unknown = std::get_if<UnknownShortFlag>(&error)) {
    std::string letter;
    // Through unsigned char, a byte above 0x7F becomes a code point from 0x80 to 0xFF; where char
    // is signed it would otherwise be negative.
    utf8::append(letter, static_cast<unsigned char>(unknown->byte));
    return "Unknown argument -" + escaped_text(letter);
  }
  const auto& unknown = std::get<UnknownLongFlag>(error);
  return "Unknown argument --" + escaped_text(unknown.name);
}

}  // namespace kiv::options
