#include "settings/options.h"

#include <gtest/gtest.h>

namespace tavo {
namespace {

struct Failing {
  std::vector<std::string> args;
  std::string line;
};

TEST(ParseOptions, ErrorLines) {
  const std::vector<Failing> cases = {
      {{"-bogus"}, "flag provided but not defined: -bogus\n"},
      {{"--bogus=1"}, "flag provided but not defined: -bogus\n"},
      {{"---target"}, "bad flag syntax: ---target\n"},
      {{"-=x"}, "bad flag syntax: -=x\n"},
      // What reaches the terminal cannot act on it.
      {{"-bogus\x1b]0;title\x07"}, "flag provided but not defined: -bogus\\x1b]0;title\\a\n"},
      {{"---\x1b[2J"}, "bad flag syntax: ---\\x1b[2J\n"},
      {{"-port"}, "flag needs an argument: -port\n"},
      {{"-target"}, "flag needs an argument: -target\n"},
      {{"-port", "abc"}, "invalid value \"abc\" for flag -port: parse error\n"},
      {{"-port="}, "invalid value \"\" for flag -port: parse error\n"},
      {{"-port=08"}, "invalid value \"08\" for flag -port: parse error\n"},
      {{"-port=0x"}, "invalid value \"0x\" for flag -port: parse error\n"},
      {{"-port=9223372036854775808"},
       "invalid value \"9223372036854775808\" for flag -port: value out of range\n"},
      {{"-sshport=-9223372036854775809"},
       "invalid value \"-9223372036854775809\" for flag -sshport: value out of range\n"},
      {{"-ssh=yes"}, "invalid boolean value \"yes\" for -ssh: parse error\n"},
      {{"-stdin=\t"}, "invalid boolean value \"\\t\" for -stdin: parse error\n"},
      {{"-h"}, ""},
      {{"--help"}, ""},
      {{"-help=1"}, ""},
  };
  for (const Failing& c : cases) {
    auto parsed = ParseOptions(c.args);
    ASSERT_TRUE(std::holds_alternative<OptionFailure>(parsed)) << c.args.front();
    EXPECT_EQ(std::get<OptionFailure>(parsed).line, c.line) << c.args.front();
  }
}

TEST(ParseOptions, ValuesAndForms) {
  auto parsed =
      ParseOptions({"--target", "kodi.lan", "-port=0x1F", "-sshport", "010", "-targetport=-5",
                    "-login=a=b", "-ssh", "-nossh=T", "-stdin=0", "-sshuser", "-x"});
  ASSERT_TRUE(std::holds_alternative<Options>(parsed));
  const Options& o = std::get<Options>(parsed);
  EXPECT_EQ(o.target, "kodi.lan");
  EXPECT_EQ(o.port, 31);
  EXPECT_EQ(o.sshport, 8);
  EXPECT_EQ(o.targetport, -5);
  EXPECT_EQ(o.login, "a=b");
  EXPECT_TRUE(o.ssh);
  EXPECT_TRUE(o.nossh);
  EXPECT_FALSE(o.stdin_stream);
  EXPECT_EQ(o.sshuser, "-x");  // a text option takes the next argument, dash or not
  EXPECT_TRUE(o.arguments.empty());
  // Given, whatever the value (a default or false included).
  EXPECT_EQ(o.given,
            (std::set<std::string, std::less<>>{"login", "nossh", "port", "ssh", "sshport",
                                                "sshuser", "stdin", "target", "targetport"}));
}

TEST(ParseOptions, StopsAtTheFirstArgument) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> rest;
    std::string target;
  };
  const std::vector<Case> cases = {
      {{"film.mkv", "-target", "x"}, {"film.mkv", "-target", "x"}, ""},
      {{"-target", "x", "--", "-stdin"}, {"-stdin"}, "x"},
      {{"-", "-target", "x"}, {"-", "-target", "x"}, ""},
      {{"-ssh", "true"}, {"true"}, ""},  // a switch never takes the next argument
      {{"-target", "a", "-target", "b"}, {}, "b"},
  };
  for (const Case& c : cases) {
    auto parsed = ParseOptions(c.args);
    ASSERT_TRUE(std::holds_alternative<Options>(parsed)) << c.args.front();
    EXPECT_EQ(std::get<Options>(parsed).arguments, c.rest) << c.args.front();
    EXPECT_EQ(std::get<Options>(parsed).target, c.target) << c.args.front();
  }
}

TEST(ParseOptions, Defaults) {
  auto parsed = ParseOptions({});
  const Options& o = std::get<Options>(parsed);
  EXPECT_EQ(o.port, 8080);
  EXPECT_EQ(o.sshport, 22);
  EXPECT_EQ(o.targetport, 80);
  EXPECT_EQ(o.sshuser, "pi");
  EXPECT_FALSE(o.disable_check_release);
}

}  // namespace
}  // namespace tavo
