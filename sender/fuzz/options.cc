// The option parser on any command line.
//
// Input: the arguments after the program name, separated by NUL bytes (which no argument can
// hold).
//
// Expected: a refused command line gives one error line that is safe to print; an accepted
// one means what it says: written back as "-name=value" for every option, then "--" and the
// remaining arguments, it parses to the same options and arguments.
#include <cstdint>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "base/text.h"
#include "fuzz/fuzz.h"
#include "settings/options.h"

namespace {

auto Fields(const tavo::Options& o) {
  return std::tie(o.target, o.login, o.password, o.ssh, o.nossh, o.port, o.sshuser, o.sshpass,
                  o.sshport, o.version, o.targetport, o.stdin_stream, o.conf_example,
                  o.disable_check_release, o.check_release, o.arguments);
}

std::string Switch(bool on) {
  return on ? "true" : "false";
}

// Every option with its value, as the parser must read it back.
std::vector<std::string> WrittenBack(const tavo::Options& o) {
  std::vector<std::string> args = {
      "-target=" + o.target,
      "--login=" + o.login,
      "-password=" + o.password,
      "-ssh=" + Switch(o.ssh),
      "-nossh=" + Switch(o.nossh),
      "-port=" + std::to_string(o.port),
      "-sshuser=" + o.sshuser,
      "-sshpass=" + o.sshpass,
      "-sshport=" + std::to_string(o.sshport),
      "-version=" + Switch(o.version),
      "-targetport=" + std::to_string(o.targetport),
      "-stdin=" + Switch(o.stdin_stream),
      "-conf-example=" + Switch(o.conf_example),
      "-disable-check-release=" + Switch(o.disable_check_release),
      "-check-release=" + Switch(o.check_release),
      "--",
  };
  args.insert(args.end(), o.arguments.begin(), o.arguments.end());
  return args;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args;
  if (size > 0) {
    for (std::string_view field : fuzz::split(fuzz::as_text(data, size)))
      args.emplace_back(field);
  }
  auto parsed = tavo::ParseOptions(args);
  if (const auto* failure = std::get_if<tavo::OptionFailure>(&parsed)) {
    // Printed as it is, before the usage text.
    std::string_view line = failure->line;
    if (line.empty())
      return 0;  // -h, -help
    FUZZ_CHECK(line.ends_with('\n'), fuzz::printable(line));
    line.remove_suffix(1);
    FUZZ_CHECK(tavo::EscapeControls(line) == line, fuzz::printable(line));
    return 0;
  }
  const auto& options = std::get<tavo::Options>(parsed);
  FUZZ_CHECK(options.arguments.size() <= args.size());
  auto again = tavo::ParseOptions(WrittenBack(options));
  FUZZ_CHECK(std::holds_alternative<tavo::Options>(again), "written back, the options fail");
  FUZZ_CHECK(Fields(std::get<tavo::Options>(again)) == Fields(options),
             "written back, the options mean something else");
  return 0;
}
