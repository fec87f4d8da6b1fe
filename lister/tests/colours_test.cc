// File colours from LS_COLORS and ZOL_COLORS as users have them: many globs, overlapping ones,
// exact names, letter case, and what the log says of a pattern that does not compile.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/e2e.h"

namespace {

e2e::Result kiv_in(const e2e::TempDir& dir, std::vector<std::string> args,
                   const std::vector<std::string>& env) {
  e2e::Command command{
      .program = KIV_BINARY, .args = std::move(args), .env = e2e::minimal_env(), .cwd = dir.path()};
  command.env.insert(command.env.end(), env.begin(), env.end());
  return e2e::run(command);
}

// `*.qN=38;5;N` for N from `first` to `last`: globs that only the names made for them meet.
std::string numbered_globs(int first, int last) {
  std::string globs;
  for (int n = first; n <= last; ++n)
    globs += "*.q" + std::to_string(n) + "=38;5;" + std::to_string(n % 256) + ":";
  return globs;
}

std::string sgr(std::string_view codes, std::string_view name) {
  return "\x1b[" + std::string(codes) + "m" + std::string(name) + "\x1b[0m\n";
}

TEST(Colours, TheLastMatchingOfAThousandGlobsWins) {
  e2e::TempDir dir;
  dir.build({"d/", "x.tar.gz", "x.gz", "X.GZ", "a.tar", "README", "README.md", "su", "main.c",
             "main.h", "main.C", "notes~", "core.12", "photo.jpg", "photo.JPG", "f.q250", "f.q750",
             "plain"});
  // Debian's shapes among a thousand others: `su` is not a key of the lister, so it is the
  // exact name "su"; `*.tar.gz` follows `*.gz`; `*.[ch]` comes before `*.h`.
  const std::string ls = "rs=0:di=01;34:su=37;41:" + numbered_globs(0, 499) +
                         "*.tar=01;31:*.gz=01;31:*.tar.gz=01;33:README=04:*.jpg=01;35:*.[ch]=35:"
                         "*.h=36:" +
                         numbered_globs(500, 999) + "*~=00;90:*.C=32";
  const std::string zol = "*.GZ=01;32:core.[0-9]*=01;35";
  const std::string listing = sgr("1;31", "a.tar") + sgr("1;35", "core.12") + sgr("1;34", "d") +
                              sgr("38;5;250", "f.q250") + sgr("38;5;238", "f.q750") +
                              sgr("35", "main.c") + sgr("32", "main.C") + sgr("36", "main.h") +
                              sgr("90", "notes~") + sgr("1;35", "photo.jpg");
  // Globs match case and all; a name no glob matches has its built-in type (an image, a
  // read-me), unless ZOL_COLORS begins with "reset".
  EXPECT_TRUE(
      e2e::Matches(kiv_in(dir, {"-1", "--colour=always"}, {"LS_COLORS=" + ls, "ZOL_COLORS=" + zol}),
                   {.out = listing + sgr("35", "photo.JPG") + "plain\n" + sgr("4", "README") +
                           sgr("1;4;33", "README.md") + sgr("41;37", "su") + sgr("1;31", "x.gz") +
                           sgr("1;32", "X.GZ") + sgr("1;33", "x.tar.gz")}));
  EXPECT_TRUE(e2e::Matches(
      kiv_in(dir, {"-1", "--colour=always"}, {"LS_COLORS=" + ls, "ZOL_COLORS=reset:" + zol}),
      {.out = listing + "photo.JPG\nplain\n" + sgr("4", "README") + "README.md\n" +
              sgr("41;37", "su") + sgr("1;31", "x.gz") + sgr("1;32", "X.GZ") +
              sgr("1;33", "x.tar.gz")}));
}

TEST(Colours, ZolGlobsBeatLsGlobsAndLaterOnesEarlierOnes) {
  e2e::TempDir dir;
  dir.build({"a.tar.gz", "b.gz", "Makefile", "notes.txt"});
  struct Case {
    const char* what;
    std::vector<std::string> env;
    std::string out;
  };
  const Case cases[] = {
      {"the shorter suffix defined later wins",
       {"LS_COLORS=*.tar.gz=31:*.gz=32"},
       sgr("32", "a.tar.gz") + sgr("32", "b.gz") + sgr("1;4;33", "Makefile") + "notes.txt\n"},
      {"a ZOL_COLORS glob beats an LS_COLORS one",
       {"LS_COLORS=*.gz=32:*.tar.gz=31", "ZOL_COLORS=*.gz=33"},
       sgr("33", "a.tar.gz") + sgr("33", "b.gz") + sgr("1;4;33", "Makefile") + "notes.txt\n"},
      {"an exact name and a wildcard pattern over the built-in types",
       {"LS_COLORS=Makefile=34:*.t?t=35"},
       sgr("31", "a.tar.gz") + sgr("31", "b.gz") + sgr("34", "Makefile") + sgr("35", "notes.txt")},
      {"a lone star defined last takes every file",
       {"LS_COLORS=Makefile=34:*=36"},
       sgr("36", "a.tar.gz") + sgr("36", "b.gz") + sgr("36", "Makefile") + sgr("36", "notes.txt")},
  };
  for (const Case& c : cases)
    EXPECT_TRUE(e2e::Matches(kiv_in(dir, {"-1", "--colour=always"}, c.env), {.out = c.out}))
        << c.what;
}

TEST(Colours, TheLogEscapesABadPatternAndPaths) {
  e2e::TempDir dir;
  dir.build({"d\x1b[2J/", "d\x1b[2J/f"});
  const e2e::Result result = kiv_in(dir, {"-1", "--colour=always", "d\x1b[2J"},
                                    {"ZOL_DEBUG=1", "LS_COLORS=[\x1b[2J\n\x07=31:*.c=32"});
  EXPECT_EQ("f\n", result.out);
  EXPECT_EQ(0, result.status);
  const std::string warning =
      "\x1b[38;5;243m[\x1b[0m\x1b[33mWARN\x1b[0m kiv::theme\x1b[38;5;243m]\x1b[0m Couldn't parse "
      "glob pattern [\\u{1b}[2J\\n\\u{7}: Pattern syntax error near position 0: invalid range "
      "pattern\n";
  EXPECT_EQ(0u, result.err.find(warning)) << e2e::visible(result.err);
  EXPECT_NE(std::string::npos, result.err.find("Reading directory \"d\\u{1b}[2J\"\n"))
      << e2e::visible(result.err);
  // Apart from the sink's own colours, nothing but line breaks is a control character.
  std::string rest = result.err;
  for (const std::string_view sgr :
       {"\x1b[38;5;243m", "\x1b[0m", "\x1b[33m", "\x1b[36m", "\x1b[34m"}) {
    for (std::size_t at; (at = rest.find(sgr)) != std::string::npos;)
      rest.erase(at, sgr.size());
  }
  for (const char c : rest)
    EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << e2e::visible(rest);
}

}  // namespace
