// The log sink's line format and the level filter.
#include "text/logger.h"
#include "text/escape.h"

#include <gtest/gtest.h>

namespace kiv::log {
namespace {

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

TEST(Logger, LinesEscapeControlCharactersButKeepTheirLineBreaks) {
  const std::string prefix = "\x1b[38;5;243m[\x1b[0m\x1b[33mWARN\x1b[0m kiv\x1b[38;5;243m]\x1b[0m ";
  EXPECT_EQ(prefix + "a \\u{1b}[31mred\\u{7} \xef\xbf\xbd\\t\\r\\u{9b}\n",
            format_record(Level::Warn, "kiv", "a \x1b[31mred\x07 \xff\t\r\xc2\x9b"));
  // A message of several lines, such as the options dump, keeps them.
  EXPECT_EQ(prefix + "Options {\n    ls: \\u{1b},\n}\n",
            format_record(Level::Warn, "kiv", "Options {\n    ls: \x1b,\n}"));
  // A value put into a message cannot start a line of its own.
  EXPECT_EQ("[\\u{1b}x\\ny\\t", text::escaped_text("[\x1bx\ny\t"));
  EXPECT_EQ("plain \xc3\xa9", text::escaped_text("plain \xc3\xa9"));
}

TEST(Logger, FilterAdmitsLevelsUpToTheMaximum) {
  const Level before = max_level();
  set_max_level(Level::Info);
  EXPECT_TRUE(enabled(Level::Error));
  EXPECT_TRUE(enabled(Level::Info));
  EXPECT_FALSE(enabled(Level::Debug));
  set_max_level(Level::Off);
  EXPECT_FALSE(enabled(Level::Error));
  set_max_level(before);
}

}  // namespace
}  // namespace kiv::log
