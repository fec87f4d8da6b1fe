// The argument scanner and the option deduction, on any command line and environment.
//
// Input: fields separated by NUL bytes (which no argument or variable can hold). A field
// "$NAME=VALUE" sets an environment variable (a later one of the same name wins; "$NAME"
// alone sets it empty); every other field is an argument, in order.
//
// Expected: the outcome is the same whether the scan's strictness is taken from the input or
// forced either way, except that strict mode only adds errors; every message and the options
// dump are safe to print; the paths are exactly the scan's free arguments.
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "fuzz/fuzz.h"
#include "options/dump.h"
#include "options/environment.h"
#include "options/error.h"
#include "options/parse.h"
#include "options/scan.h"
#include "terminal_text.h"

namespace {

using namespace kiv::options;

struct Input {
  std::vector<std::string> arguments;
  std::vector<std::pair<std::string, std::string>> variables;
};

Input read_input(std::string_view text) {
  Input input;
  if (text.empty())
    return input;
  for (std::string_view field : fuzz::split(text)) {
    if (!field.starts_with('$')) {
      input.arguments.emplace_back(field);
      continue;
    }
    field.remove_prefix(1);
    const std::size_t equals = field.find('=');
    std::string name(field.substr(0, equals));
    std::string value(equals == std::string_view::npos ? "" : field.substr(equals + 1));
    std::erase_if(input.variables, [&](const auto& variable) { return variable.first == name; });
    input.variables.emplace_back(std::move(name), std::move(value));
  }
  return input;
}

Environment with_strictness(std::vector<std::pair<std::string, std::string>> variables,
                            bool strict) {
  std::erase_if(variables, [](const auto& variable) { return variable.first == "ZOL_STRICT"; });
  if (strict)
    variables.emplace_back("ZOL_STRICT", "1");
  return Environment(std::move(variables));
}

void check_scan(const Input& input) {
  const auto strict = scan_arguments(input.arguments, Strictness::Strict);
  const auto last_wins = scan_arguments(input.arguments, Strictness::LastWins);
  FUZZ_CHECK(strict.ok() == last_wins.ok(), "strictness plays no part in scanning");
  if (!strict) {
    FUZZ_CHECK(strict.error() == last_wins.error());
    const std::string message = fmt_arg_parse_error(strict.error());
    FUZZ_CHECK(kiv::fuzz::is_terminal_safe(message), fuzz::printable(message));
    return;
  }
  FUZZ_CHECK(strict->flags.occurrences.size() == last_wins->flags.occurrences.size());
  FUZZ_CHECK(strict->frees == last_wins->frees);
  // Values and paths are borrowed from the arguments, never copied.
  auto borrowed = [&](std::string_view view) {
    for (const std::string& argument : input.arguments) {
      if (view.data() >= argument.data() &&
          view.data() + view.size() <= argument.data() + argument.size())
        return true;
    }
    return false;
  };
  for (const FlagOccurrence& occurrence : strict->flags.occurrences) {
    if (occurrence.value)
      FUZZ_CHECK(borrowed(*occurrence.value));
  }
  for (std::string_view free : strict->frees)
    FUZZ_CHECK(borrowed(free));
}

void check_printable(const ParseOutcome& outcome) {
  if (const auto* failed = std::get_if<Failed>(&outcome)) {
    const std::string message = fmt_option_error(failed->error);
    FUZZ_CHECK(kiv::fuzz::is_terminal_safe(message), fuzz::printable(message));
    if (const auto hint = option_error_hint(failed->error))
      FUZZ_CHECK(kiv::fuzz::is_terminal_safe(*hint));
  } else if (const auto* listing = std::get_if<Listing>(&outcome)) {
    const std::string dump = dump_options(listing->options);
    FUZZ_CHECK(kiv::fuzz::is_terminal_safe(dump, true), fuzz::printable(dump));
  }
}

bool same_outcome(const ParseOutcome& a, const ParseOutcome& b) {
  if (a.index() != b.index())
    return false;
  if (const auto* listing = std::get_if<Listing>(&a)) {
    const auto& other = std::get<Listing>(b);
    return listing->options == other.options && listing->paths == other.paths;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Input input = read_input(fuzz::as_text(data, size));
  check_scan(input);

  const ParseOutcome outcome = parse_options(input.arguments, Environment(input.variables));
  check_printable(outcome);

  const ParseOutcome strict =
      parse_options(input.arguments, with_strictness(input.variables, true));
  const ParseOutcome last_wins =
      parse_options(input.arguments, with_strictness(input.variables, false));
  check_printable(strict);
  check_printable(last_wins);
  // Strict mode refuses more command lines, but one it accepts means the same either way.
  if (!std::holds_alternative<Failed>(strict))
    FUZZ_CHECK(same_outcome(strict, last_wins), "strict mode changed what a line means");
  if (std::holds_alternative<Failed>(last_wins))
    FUZZ_CHECK(std::holds_alternative<Failed>(strict), "strict mode accepted a refused line");

  if (const auto* listing = std::get_if<Listing>(&outcome)) {
    const auto scanned = scan_arguments(input.arguments, Strictness::LastWins);
    FUZZ_CHECK(scanned.ok());
    FUZZ_CHECK(std::equal(listing->paths.begin(), listing->paths.end(), scanned->frees.begin(),
                          scanned->frees.end()));
  }
  return 0;
}
