// Glob compilation errors and matching against names.
#include "text/glob.h"

#include <gtest/gtest.h>

namespace kiv::text {
namespace {

struct MatchCase {
  std::string_view pattern;
  std::string_view name;
  bool matches;
};

TEST(Glob, MatchesWholeNamesByCharacter) {
  const MatchCase cases[] = {
      {"*.o", "main.o", true},
      {"*.o", "main.obj", false},
      {"*.o", ".o", true},  // wildcards match a leading dot
      {"*", ".hidden", true},
      {"?bc", ".bc", true},
      {"abc", "abc", true},
      {"abc", "ABC", false},  // case-sensitive
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"a?c", "aéc", true},  // one character, two bytes
      {"a*c", "ac", true},
      {"a*c", "abbbc", true},
      {"a*c", "abbbd", false},
      {"*a*b*", "xxaxxbxx", true},
      {"*a*b*", "xxbxxaxx", false},
      {"[abc]x", "bx", true},
      {"[abc]x", "dx", false},
      {"[a-c]", "b", true},
      {"[a-c]", "d", false},
      {"[!a-c]", "d", true},
      {"[!a-c]", "b", false},
      {"[]]", "]", true},  // a bracket right after the opening one is a member
      {"[!]]", "a", true},
      {"[!]]", "]", false},
      {"[*?[]", "*", true},  // metacharacters in a set are literal
      {"[*?[]", "?", true},
      {"[*?[]", "a", false},
      {"[a-]", "-", true},  // a dash at the end is literal
      {"[-a]", "-", true},
      {"\\*", "\\x", true},  // no backslash escapes: the star still matches
      {"**", "anything.at.all", true},
      {"**/x", "x", true},
      {"**/x", "a/b/x", true},
      {"a/**/b", "a/b", true},
      {"a/**/b", "a/x/y/b", true},
      {"a/**", "a/b/c", true},
      {"a/**", "a", false},
      {"", "", true},
      {"", "a", false},
      {"?", "\xff", true},  // an invalid byte is one character
      {"[!a]", "\xff", true},
      {"\xef\xbf\xbd", "\xff", false},  // and it is not U+FFFD
  };
  for (const MatchCase& c : cases) {
    auto glob = Glob::compile(c.pattern);
    ASSERT_TRUE(glob.ok()) << c.pattern;
    EXPECT_EQ(glob->matches(c.name), c.matches) << c.pattern << " against " << c.name;
  }
}

TEST(Glob, ReportsWhereAndWhyAPatternFails) {
  struct ErrorCase {
    std::string_view pattern;
    std::size_t position;
    std::string_view message;
  };
  const std::string_view stars = "wildcards are either regular `*` or recursive `**`";
  const std::string_view component = "recursive wildcards must form a single path component";
  const std::string_view range = "invalid range pattern";
  const ErrorCase cases[] = {
      {"***", 2, stars},       {"a****", 3, stars},  {"a**", 1, component}, {"**a", 2, component},
      {"x/**y", 4, component}, {"[abc", 0, range},   {"ab[", 2, range},     {"[]", 0, range},
      {"[!", 0, range},        {"é[z-a]", 2, range},  // positions count characters, not bytes
  };
  for (const ErrorCase& c : cases) {
    auto glob = Glob::compile(c.pattern);
    ASSERT_FALSE(glob.ok()) << c.pattern;
    EXPECT_EQ(glob.error(), (GlobError{c.position, c.message})) << c.pattern;
  }
  EXPECT_EQ(Glob::compile("[").error().text(),
            "Pattern syntax error near position 0: invalid range pattern");
}

}  // namespace
}  // namespace kiv::text
