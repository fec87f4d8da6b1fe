// The log sink's line format and the level filter.
#include "logger.h"

#include <gtest/gtest.h>

namespace kiv::log {
namespace {

// Each expected string is the whole record, final newline included. Every coloured piece ends in
// its own reset, so the target and the message keep the terminal's default colour.
TEST(Logger, LinesColourTheBracketsAndTheLevelOnly) {
  struct Case {
    Level level;
    std::string_view line;
  };
  const Case cases[] = {
      {Level::Error,
       "\x1b[38;5;243m[\x1b[0m\x1b[31mERROR\x1b[0m kiv::fs\x1b[38;5;243m]\x1b[0m m\n"},
      {Level::Warn, "\x1b[38;5;243m[\x1b[0m\x1b[33mWARN\x1b[0m kiv::fs\x1b[38;5;243m]\x1b[0m m\n"},
      {Level::Info, "\x1b[38;5;243m[\x1b[0m\x1b[36mINFO\x1b[0m kiv::fs\x1b[38;5;243m]\x1b[0m m\n"},
      {Level::Debug,
       "\x1b[38;5;243m[\x1b[0m\x1b[34mDEBUG\x1b[0m kiv::fs\x1b[38;5;243m]\x1b[0m m\n"},
      {Level::Trace,
       "\x1b[38;5;243m[\x1b[0m\x1b[38;5;245mTRACE\x1b[0m kiv::fs\x1b[38;5;243m]\x1b[0m m\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(format_record(c.level, "kiv::fs", "m"), c.line);
}

TEST(Logger, FilterAdmitsLevelsUpToTheMaximum) {
  // The maximum outlives this test, so it is saved here and put back at the end. EXPECT checks
  // carry on after a failure, so the restore is still reached.
  const Level before = max_level();
  set_max_level(Level::Info);
  EXPECT_TRUE(enabled(Level::Error));
  EXPECT_TRUE(enabled(Level::Info));
  EXPECT_FALSE(enabled(Level::Debug));
  // With Off even Error is refused.
  set_max_level(Level::Off);
  EXPECT_FALSE(enabled(Level::Error));
  set_max_level(before);
}

}  // namespace
}  // namespace kiv::log
