// Help and version: their exact texts, their precedence, and a standard output that fails.
#include <gtest/gtest.h>

#include "kiv_cli.h"

namespace {

using kiv_test::option_error;
using kiv_test::run_kiv;

// The raw string keeps line breaks and spacing exactly as typed, so realigning a line here changes
// the expected output. It begins with the newline after the opening delimiter, which help()
// removes, and ends with the newline of the last option.
constexpr std::string_view HELP = R"HELP(
Usage:
  kiv [options] [files...]

META OPTIONS
  -?, --help         show list of command-line options
  -v, --version      show version of kiv

DISPLAY OPTIONS
  -1, --oneline      show one entry on each line
  -l, --long         show a table of metadata for each file
  -G, --grid         display entries as a grid (default)
  -x, --across       fill the grid row by row instead of down
  -R, --recurse      descend into directories
  -T, --tree         descend into directories as a tree
  -F, --classify     mark names with an indicator of their type
  --colo[u]r=WHEN    when to use terminal colours (always, auto, never)
  --colo[u]r-scale   colour file sizes by their magnitude
  --icons            show an icon before each name
  --no-icons         don't display icons (always overrides --icons)
  --hyperlink        make each name a link to its file
  -w, --width COLS   fit the output to this many columns

FILTERING AND SORTING OPTIONS
  -a, --all                  show hidden and 'dot' files. Use this twice to also show the '.' and '..' directories
  -d, --list-dirs            list directories as files, not their contents
  -L, --level DEPTH          limit how deep to descend into directories
  -r, --reverse              reverse the sorting order
  -s, --sort SORT_FIELD      which field to sort entries by
  --group-directories-first  put directories before other files
  -D, --only-dirs            show directories only
  -I, --ignore-glob GLOBS    glob patterns (pipe-separated) of files to ignore
  --git-ignore               ignore files mentioned in '.gitignore'
  Valid sort fields:         name, Name, extension, Extension, size, type,
                             modified, accessed, created, inode, and none.
                             date, time, old, and new all refer to modified.

LONG VIEW OPTIONS
  -b, --binary             show sizes with binary prefixes (KiB, MiB)
  -B, --bytes              show sizes as plain byte counts
  -g, --group              show each file's group
  -h, --header             add a row naming the columns
  -H, --links              show each file's hard-link count
  -i, --inode              show each file's inode number
  -m, --modified           show the time of last modification
  -M, --mounts             show mount details (Linux only)
  -n, --numeric            show user and group ids instead of names
  -S, --blocksize          show the blocks each file takes up
  -t, --time FIELD         which timestamp field to list (modified, accessed, created)
  -u, --accessed           show the time of last access
  -U, --created            show the time of its creation
  --changed                show the time of the last status change
  --time-style             how to format timestamps (default, iso, long-iso, full-iso, relative)
  --no-permissions         hide the permissions column
  -o, --octal-permissions  show the permissions as an octal number
  --no-filesize            hide the file size column
  --no-user                hide the user column
  --no-time                hide all of the time columns
  --git                    show each file's git status
  --no-git                 suppress Git status (always overrides --git, --git-repos, --git-repos-no-status)
  --git-repos              list root of git-tree status
  -@, --extended           list each file's extended attributes and sizes
  -Z, --context            show each file's security context
)HELP";

std::string help() {
  // Dropping the first character removes the newline that only serves to start the text on a line
  // of its own; the output must begin with "Usage:".
  return std::string(HELP.substr(1));
}

const std::string VERSION =
    "kiv - A modern, maintained replacement for ls\n"
    "v0.12.0 [+git]\n"
    "https://git.desktop-tools.example/kiv\n";

TEST(HelpAndVersion, HelpIsTheFixedText) {
  // The length is pinned separately from the comparison with the program, so editing the help in
  // both places still fails until this number is changed as well. It counts bytes, without the
  // leading newline.
  EXPECT_EQ(help().size(), 3432u);
  EXPECT_TRUE(e2e::Matches(run_kiv({"--help"}), {.out = help()}));
}

// Two kinds of mistake are separated here. A bad value such as "--sort=bogus" or "--width x" gives
// way to help and version wherever they stand, and so do bad environment values. An unknown flag,
// or one missing its value, is reported even after --help or --version. When both texts are asked
// for, help wins in either order.
TEST(HelpAndVersion, WinOverEveryDeductionButNotOverScanErrors) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    e2e::Expected expected;
  };
  // Used for the rows that repeat or combine flags, such as "-l -l -R -d", to show that strict
  // mode raises no complaint once help or version is asked for.
  const std::vector<std::string> strict = {"ZOL_STRICT=1"};
  const Case cases[] = {
      {{"-?"}, {}, {.out = help()}},
      {{"--help", "--version"}, {}, {.out = help()}},
      {{"--version", "--help"}, {}, {.out = help()}},
      {{"-v"}, {}, {.out = VERSION}},
      {{"-lv"}, {}, {.out = VERSION}},
      {{"--version", "-l", "-t", "bogus", "--width", "x"}, {}, {.out = VERSION}},
      {{"-l", "--sort=bogus", "-?"}, {}, {.out = help()}},
      {{"-?", "-?"}, strict, {.out = help()}},
      {{"-v", "-l", "-l", "-R", "-d"}, strict, {.out = VERSION}},
      {{"-?"}, {"COLUMNS=x", "ZOL_GRID_ROWS=x"}, {.out = help()}},
      {{"--version", "--bogus"}, {}, option_error("Unknown argument --bogus")},
      {{"--help", "-w"}, {}, option_error("Flag -w needs a value")},
  };
  for (const Case& c : cases) {
    // The arguments are printed on failure because the rows have no names; without them a failing
    // row could not be told from the others.
    EXPECT_TRUE(e2e::Matches(run_kiv(c.args, c.env), c.expected))
        << ::testing::PrintToString(c.args);
  }
}

// Runs kiv through the shell so that one of its streams is /dev/full, where every write
// fails with "no space left".
e2e::Result run_with_full(const std::string& redirect, const std::vector<std::string>& args) {
  e2e::Command command{.program = "/bin/sh", .env = e2e::minimal_env()};
  // With "sh -c", the first word after the script becomes $0 and the rest $@, so the script runs
  // the binary with its arguments unchanged, and the quotes keep those with spaces whole. The
  // redirection is part of the script text because the shell has to parse it as syntax. Through
  // exec the program replaces the shell, so the status seen is its own.
  command.args = {"-c", "exec \"$0\" \"$@\" " + redirect, KIV_BINARY};
  // The arguments must follow the binary, which has to stay the first word after the script to be
  // taken as $0.
  command.args.insert(command.args.end(), args.begin(), args.end());
  command.stdin_null = true;
  return e2e::run(command);
}

TEST(HelpAndVersion, TextsThatCannotBeWrittenEndWithStatusOne) {
  // Opening /dev/full succeeds and only the writes fail, so the program starts normally and has to
  // notice the failure itself. A short text may sit in a buffer until it is flushed, so an error
  // at that point must reach the exit status too.
  EXPECT_TRUE(e2e::Matches(run_with_full(">/dev/full", {"--help"}), {.status = 1}));
  EXPECT_TRUE(e2e::Matches(run_with_full(">/dev/full", {"--version"}), {.status = 1}));
  // Here the message about the unknown argument is what cannot be written, since it goes to
  // standard error; the run must still end with a failure status even though nothing can be
  // reported.
  EXPECT_TRUE(e2e::Matches(run_with_full("2>/dev/full", {"--bogus"}), {.status = 1}));
  // The error still counts as an option error when only standard output is full.
  EXPECT_TRUE(e2e::Matches(run_with_full(">/dev/full", {"--bogus"}),
                           option_error("Unknown argument --bogus")));
}

}  // namespace
