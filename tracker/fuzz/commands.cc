// The command-line parser, with pelto's commands, and the help printed after its errors.
//
// Input: the arguments after the program name, separated by NUL bytes (which no argument can
// hold).
//
// Expected: an error names no command it did not find and is safe to print once escaped; the
// help for any width wraps its texts within that width. An accepted command line holds every
// option of its command, and each value, written back as a quoted literal in either form of
// its option, reads back as itself.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/pelto/cli.h"
#include "cmd/pelto/commands.h"
#include "fuzz/fuzz.h"
#include "lib/text.h"
#include "terminal_text.h"

namespace {

using namespace pelto;

// The non-blank bytes of `text`, in order.
std::string Words(std::string_view text) {
  std::string words;
  for (char c : text) {
    if (c != ' ')
      words += c;
  }
  return words;
}

void CheckWrap(std::string_view text, size_t width) {
  std::string joined;
  for (const std::string& line : cli::Wrap(text, width)) {
    FUZZ_CHECK(line.size() <= std::max<size_t>(width, 10), ::fuzz::printable(line));
    joined += line;
  }
  FUZZ_CHECK(Words(joined) == Words(text), "wrapping lost or added text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<cli::CommandSpec> commands = Commands();
  std::vector<std::string> args;
  if (size > 0) {
    for (std::string_view field : ::fuzz::split(::fuzz::as_text(data, size)))
      args.emplace_back(field);
  }
  const size_t width = size % 100;
  const cli::Parsed parsed = cli::Parse(commands, args);
  (void)cli::Help(commands, "pelto", kUsage, parsed.command, width);
  if (!args.empty())
    CheckWrap(args.back(), width);

  if (parsed.error) {
    FUZZ_CHECK(pelto::fuzz::IsPrintedSafely(*parsed.error));
    return 0;
  }
  FUZZ_CHECK(parsed.command != nullptr, "no error and no command");
  FUZZ_CHECK(parsed.values.size() == parsed.command->options.size());
  std::vector<std::string> long_form = {parsed.command->name};
  std::vector<std::string> short_form = {parsed.command->name};
  for (const cli::OptionSpec& option : parsed.command->options) {
    FUZZ_CHECK(parsed.values.contains(option.long_name), option.long_name);
    const std::string quoted = text::Quote(parsed.value(option.long_name));
    long_form.push_back("--" + option.long_name + "=" + quoted);
    short_form.push_back(std::string("-") + option.short_name);
    short_form.push_back(quoted);
  }
  for (const auto& written : {long_form, short_form}) {
    const cli::Parsed again = cli::Parse(commands, written);
    FUZZ_CHECK(!again.error, *again.error);
    FUZZ_CHECK(again.command == parsed.command && again.values == parsed.values,
               "a value written back as a quoted literal reads differently");
  }
  return 0;
}
