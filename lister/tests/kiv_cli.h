// Running kiv as a user would, for the tests of its command line.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/e2e.h"

namespace kiv_test {

/// One run of kiv to check: what it shows, its arguments and what it must produce.
struct Case {
  const char* what;
  std::vector<std::string> args;
  e2e::Expected expected;
};

/// The built kiv with exactly `args` and the minimal environment plus `env`, in `dir`.
inline e2e::Command kiv_in(const e2e::TempDir& dir, std::vector<std::string> args,
                           const std::vector<std::string>& env = {}) {
  e2e::Command command{
      .program = KIV_BINARY, .args = std::move(args), .env = e2e::minimal_env(), .cwd = dir.path()};
  command.env.insert(command.env.end(), env.begin(), env.end());
  command.stdin_null = true;
  return command;
}

/// Runs each case in `dir` (as `user` when there is one, with `env` added) and checks it.
inline void expect_cases(const e2e::TempDir& dir, const std::vector<Case>& cases,
                         std::optional<e2e::User> user = std::nullopt,
                         const std::vector<std::string>& env = {}) {
  for (const Case& c : cases) {
    e2e::Command command = kiv_in(dir, c.args, env);
    command.user = user;
    EXPECT_TRUE(e2e::Matches(e2e::run(command), c.expected)) << c.what;
  }
}

/// Runs the built kiv with exactly `args` and the minimal environment plus `env`, in an
/// empty directory of its own.
inline e2e::Result run_kiv(const std::vector<std::string>& args,
                           const std::vector<std::string>& env = {}) {
  const e2e::TempDir cwd;
  return e2e::run(kiv_in(cwd, args, env));
}

/// What an option error prints: nothing on standard output, "kiv: " and the text on
/// standard error (then the hint line, if any), status 3.
inline e2e::Expected option_error(std::string_view text,
                                  std::optional<std::string_view> hint = std::nullopt) {
  std::string err = "kiv: " + std::string(text) + "\n";
  if (hint)
    err += std::string(*hint) + "\n";
  return {.out = "", .err = err, .status = 3};
}

/// The log line prefix the sink writes for `level_sgr` and `name` with target `kiv`.
inline std::string log_prefix(std::string_view level_sgr, std::string_view name) {
  return "\x1b[38;5;243m[\x1b[0m\x1b[" + std::string(level_sgr) + "m" + std::string(name) +
         "\x1b[0m kiv\x1b[38;5;243m]\x1b[0m ";
}

/// The options dump of the "Running with options: " record in a debug log, or nothing.
inline std::optional<std::string> logged_options(const std::string& err) {
  const std::string start = log_prefix("34", "DEBUG") + "Running with options: ";
  const std::size_t begin = err.find(start);
  if (begin == std::string::npos)
    return std::nullopt;
  // The dump ends with the closing brace of its outermost record, alone on its line.
  const std::size_t end = err.find("\n}\n", begin);
  if (end == std::string::npos)
    return std::nullopt;
  return err.substr(begin + start.size(), end + 2 - begin - start.size());
}

}  // namespace kiv_test
