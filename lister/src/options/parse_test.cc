// The options step: what it takes from the environment besides the option records.
#include "options/parse.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "options/environment.h"

namespace kiv::options {
namespace {

// Feeds hand-built environments to parse_options and debug_log_level and checks the setting each
// variable yields. Every test walks a table of cases, builds a fresh Environment per case and
// labels a failure with the variable's value. Both parse_options tests pass the same "-l", so only
// the environment varies and the outcome must be a Listing.
TEST(ParseOptions, TakesGitDirFromTheEnvironment) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> env;
    std::optional<std::string> git_dir;
  };
  // A GIT_DIR set to nothing stays a present, empty string, distinct from an unset one.
  const Case cases[] = {
      {{}, std::nullopt},
      {{{"GIT_DIR", "/repo/.git"}}, "/repo/.git"},
      {{{"GIT_DIR", ""}}, ""},
      // Not UTF-8: as if unset.
      {{{"GIT_DIR", "/re\xffpo"}}, std::nullopt},
  };
  const std::vector<std::string> arguments = {"-l"};
  for (const Case& c : cases) {
    ParseOutcome outcome = parse_options(arguments, Environment(c.env));
    // The pointer leads into outcome, so outcome has to be a named variable that outlives the
    // checks.
    const Listing* listing = std::get_if<Listing>(&outcome);
    ASSERT_TRUE(listing);
    EXPECT_EQ(c.git_dir, listing->git_dir) << (c.env.empty() ? "unset" : c.env[0].second);
  }
}

TEST(ParseOptions, TakesTheGitWaitFromTheEnvironment) {
  struct Case {
    std::optional<std::string> value;
    std::optional<std::chrono::milliseconds> wait;
  };
  // Malformed text leaves the wait absent and too large a number is capped; neither makes the
  // outcome Failed. Zero is a real wait, not the same as none.
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"250", std::chrono::milliseconds(250)},
      {"0", std::chrono::milliseconds(0)},
      // Beyond an hour: an hour.
      {"99999999999", std::chrono::milliseconds(3'600'000)},
      {"", std::nullopt},
      {"5s", std::nullopt},
      {"-1", std::nullopt},
  };
  const std::vector<std::string> arguments = {"-l"};
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, std::string>> env;
    if (c.value)
      env.emplace_back("ZOL_GIT_TIMEOUT", *c.value);
    ParseOutcome outcome = parse_options(arguments, Environment(env));
    const Listing* listing = std::get_if<Listing>(&outcome);
    ASSERT_TRUE(listing);
    EXPECT_EQ(c.wait, listing->git_wait) << c.value.value_or("unset");
  }
}

TEST(DebugLogLevel, TakesZolDebugFromTheEnvironment) {
  struct Case {
    std::optional<std::string> value;
    std::optional<log::Level> level;
  };
  // The match is case-sensitive, so "TRACE" gives Debug.
  const Case cases[] = {
      {std::nullopt, std::nullopt}, {"", std::nullopt},           {"trace", log::Level::Trace},
      {"1", log::Level::Debug},     {"debug", log::Level::Debug}, {"TRACE", log::Level::Debug},
  };
  for (const Case& c : cases) {
    // Left empty when the case has no value, which keeps unset apart from set to "".
    std::vector<std::pair<std::string, std::string>> env;
    if (c.value)
      env.emplace_back("ZOL_DEBUG", *c.value);
    EXPECT_EQ(c.level, debug_log_level(Environment(env))) << c.value.value_or("unset");
  }
}

}  // namespace
}  // namespace kiv::options
