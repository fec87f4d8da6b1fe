// The glob matcher against plain matching of the patterns from the last to the first.
#include "theme/glob_matcher.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kiv::theme {
namespace {

using text::Glob;

// The answer the matcher must give: the last pattern that matches, tried one by one.
std::optional<std::size_t> last_by_trying(const std::vector<Glob>& globs, std::string_view name) {
  for (std::size_t i = globs.size(); i-- > 0;) {
    if (globs[i].matches(name))
      return i;
  }
  return std::nullopt;
}

std::vector<Glob> compiled(const std::vector<std::string>& patterns) {
  std::vector<Glob> globs;
  for (const std::string& pattern : patterns)
    globs.push_back(Glob::compile(pattern).value());
  return globs;
}

GlobMatcher matcher_of(const std::vector<Glob>& globs) {
  std::vector<const Glob*> pointers;
  for (const Glob& glob : globs)
    pointers.push_back(&glob);
  return GlobMatcher(pointers);
}

// Random patterns and names over a few characters, so that they often meet: ASCII, a line
// break, a slash, two- and three-byte characters, U+FFFD itself, and (in names) invalid
// sequences: a lone continuation byte, a byte that never starts one, a cut-off character.
class Randomly {
 public:
  explicit Randomly(unsigned seed) : random_(seed) {}

  std::size_t below(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
  }

  std::string character() {
    static const char* const kCharacters[] = {"a", "b",  "c", ".", "A",           "-",
                                              "/", "\n", "é", "€", "\xEF\xBF\xBD"};
    return kCharacters[below(std::size(kCharacters))];
  }

  std::string name_piece() {
    static const char* const kInvalid[] = {"\x80", "\xFF", "\xE2\x82", "\xC3"};
    return below(8) == 0 ? kInvalid[below(std::size(kInvalid))] : character();
  }

  std::string literal_run(std::size_t most) {
    std::string text;
    for (std::size_t n = below(most + 1); n > 0; --n)
      text += character();
    return text;
  }

  std::string bracket() {
    std::string set = below(3) == 0 ? "[!" : "[";
    for (std::size_t n = 1 + below(3); n > 0; --n) {
      const std::string first = character();
      set += first == "/" ? "a" : first;
      if (below(3) == 0)
        set += "-" + std::string(below(2) ? "z" : "\xEF\xBF\xBD");
    }
    return set + "]";
  }

  // Mostly the shapes the lookups answer (`*.ext`, `*suffix`, names, `*`), the rest mixed.
  std::string pattern() {
    switch (below(10)) {
      case 0:
      case 1:
        return "*." + literal_run(3);
      case 2:
        return "*" + literal_run(4);
      case 3:
        return literal_run(4);
      case 4:
        return below(4) == 0 ? "*" : "**";
      default:
        break;
    }
    std::string pattern;
    for (std::size_t n = 1 + below(5); n > 0; --n) {
      switch (below(7)) {
        case 0:
          pattern += '?';
          break;
        case 1:
          if (!pattern.ends_with('*'))
            pattern += '*';
          break;
        case 2:
          if (pattern.empty() || pattern.ends_with('/'))
            pattern += "**/";
          break;
        case 3:
          pattern += bracket();
          break;
        default:
          pattern += character();
          break;
      }
    }
    return pattern;
  }

  // A random name, or one built on a pattern's text so that literals and suffixes hit.
  std::string name(const std::vector<std::string>& patterns) {
    std::string name;
    for (std::size_t n = below(6); n > 0; --n)
      name += name_piece();
    if (!patterns.empty() && below(2) == 0) {
      std::string tail = patterns[below(patterns.size())];
      std::erase_if(tail, [](char c) { return c == '*' || c == '?' || c == '[' || c == ']'; });
      name += tail;
    }
    return name;
  }

 private:
  std::mt19937 random_;
};

TEST(GlobMatcher, AgreesWithTryingEveryPatternFromTheLast) {
  Randomly randomly(20240617);
  for (int round = 0; round < 400; ++round) {
    std::vector<std::string> patterns;
    for (std::size_t n = randomly.below(round % 10 == 0 ? 300 : 30); n > 0; --n) {
      std::string pattern = randomly.pattern();
      if (Glob::compile(pattern))
        patterns.push_back(std::move(pattern));
    }
    const std::vector<Glob> globs = compiled(patterns);
    const GlobMatcher matcher = matcher_of(globs);
    for (int i = 0; i < 200; ++i) {
      const std::string name = randomly.name(patterns);
      ASSERT_EQ(last_by_trying(globs, name), matcher.last_match(name))
          << "name " << testing::PrintToString(name) << " in " << testing::PrintToString(patterns);
    }
  }
}

TEST(GlobMatcher, LastDefinitionWinsWhateverItsShape) {
  struct Case {
    std::vector<std::string> patterns;
    std::string name;
    std::optional<std::size_t> last;
  };
  const Case cases[] = {
      {{"*.gz", "*.tar.gz"}, "x.tar.gz", 1},
      {{"*.tar.gz", "*.gz"}, "x.tar.gz", 1},
      {{"*.tar.gz", "*.gz"}, "x.gz", 1},
      {{"*.gz", "*.tar.gz"}, "x.gz", 0},
      {{"*.gz", "*.gz"}, "a.gz", 1},
      {{"README", "*.md", "*"}, "README", 2},
      {{"*", "README"}, "README", 1},
      {{"*", "README"}, "README.md", 0},
      {{"*.c", "x.[ch]", "*.h"}, "x.c", 1},
      {{"*.c", "x.[ch]", "*.h"}, "x.h", 2},
      {{"x.[ch]", "*.c"}, "x.c", 1},
      {{"*.C"}, "x.c", std::nullopt},  // case-sensitive
      {{"*.c"}, "x.C", std::nullopt},
      {{"Makefile", "*file"}, "makefile", 1},
      {{"*file", "Makefile"}, "Makefile", 1},
      {{"?"}, "é", 0},  // a character, not a byte
      {{"??"}, "é", std::nullopt},
      {{"*.é"}, "x.é", 0},
      {{"[!a]"}, "\xFF", 0},  // an invalid sequence is a character no set names
      {{"[!a]", "[a-\xEF\xBF\xBD]"}, "\xFF", 0},
      {{"?"}, "\xE2\x82", 0},  // a cut-off character is one of them
      {{"??"}, "\xE2\x82", std::nullopt},
      {{"*\xEF\xBF\xBD"}, "a\xFF", std::nullopt},  // U+FFFD in a pattern is not a wildcard
      {{"*\xEF\xBF\xBD"}, "a\xEF\xBF\xBD", 0},
      {{"*.c", "*"}, "", 1},
      {{"**/x.c"}, "x.c", 0},
  };
  for (const Case& c : cases) {
    const std::vector<Glob> globs = compiled(c.patterns);
    EXPECT_EQ(c.last, matcher_of(globs).last_match(c.name))
        << testing::PrintToString(c.name) << " in " << testing::PrintToString(c.patterns);
    EXPECT_EQ(last_by_trying(globs, c.name), c.last) << testing::PrintToString(c.name);
  }
}

TEST(GlobMatcher, ThousandsOfPatternsOfEveryShape) {
  std::vector<std::string> patterns;
  for (int i = 0; i < 3000; ++i) {
    const std::string n = std::to_string(i);
    switch (i % 5) {
      case 0:
        patterns.push_back("*.e" + n);
        break;
      case 1:
        patterns.push_back("name" + n);
        break;
      case 2:
        patterns.push_back("*-" + n);
        break;
      case 3:
        patterns.push_back("p" + n + "?.[ch]");
        break;
      default:
        patterns.push_back("*[!x]" + n + "*");
        break;
    }
  }
  const std::vector<Glob> globs = compiled(patterns);
  const GlobMatcher matcher = matcher_of(globs);
  for (const std::string name : {"a.e0", "a.e2995", "name1", "name2996", "x-2", "p3a.c", "p2998z.h",
                                 "q42", "x4", "nothing", "p1003.c", ".e5", "1999"}) {
    EXPECT_EQ(last_by_trying(globs, name), matcher.last_match(name)) << name;
  }
  EXPECT_EQ(std::nullopt, GlobMatcher().last_match("any"));
}

}  // namespace
}  // namespace kiv::theme
