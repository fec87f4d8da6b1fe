// The listing as users run it: path arguments, headers, recursion, the grid, colours, icons,
// hyperlinks, errors and exit statuses, on real fixture trees.
#include <unistd.h>

#include <climits>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/e2e.h"
#include "kiv_cli.h"

namespace {

using kiv_test::Case;
using kiv_test::expect_cases;

// Returns the command without running it, so a test can still set a terminal, add to `env` or
// close standard output early before handing it to e2e::run. Tests that need none of this go
// through expect_cases, which builds the same command.
e2e::Command kiv(const e2e::TempDir& dir, std::vector<std::string> args) {
  return kiv_test::kiv_in(dir, std::move(args));
}

// Runs kiv through the shell with both streams on one pipe, so their order shows, as `user`
// when there is one.
e2e::Command kiv_merged(const e2e::TempDir& dir, const std::string& args,
                        std::optional<e2e::User> user = std::nullopt) {
  // When `user` is set, the shell runs the path that e2e::reachable gives for that user instead of
  // KIV_BINARY itself.
  const std::string binary = user ? e2e::reachable(KIV_BINARY, *user) : KIV_BINARY;
  // `args` is pasted into the shell text as it is: spaces separate arguments, and a name with
  // special characters would need its own quoting. `exec` puts kiv in the place of the shell, so
  // the status seen by the test is kiv's own.
  return e2e::Command{.program = "/bin/sh",
                      .args = {"-c", "exec " + binary + " " + args + " 2>&1"},
                      .env = e2e::minimal_env(),
                      .cwd = dir.path(),
                      .user = user};
}

TEST(Listing, ShapesOutputByItsArguments) {
  e2e::TempDir dir;
  // An entry ending in a slash is a directory. Standard output is a pipe here and no width is
  // given, so the names come out one per line in all the cases below.
  dir.build({"a", "b", "d/", "d/x", "d/y", "e/", "e/z", "new\nline/", "new\nline/n"});
  // The path is quoted in this message. A missing argument does not stop the others from being
  // listed, but the run ends with status 2. It also counts as an argument: with one file and one
  // directory left, the directory still has its header.
  const std::string missing = "\"missing\": No such file or directory (os error 2)\n";
  expect_cases(dir,
               {
                   {"no arguments: the current directory, no header",
                    {},
                    {.out = "a\nb\nd\ne\nnew\\nline\n"}},
                   {"one directory: no header", {"d"}, {.out = "x\ny\n"}},
                   {"several directories", {"d", "e"}, {.out = "d:\nx\ny\n\ne:\nz\n"}},
                   {"files sorted first, then directories in their order",
                    {"e", "b", "d", "a"},
                    {.out = "a\nb\n\ne:\nz\n\nd:\nx\ny\n"}},
                   {"an ignored file still counts for the headers",
                    {"-I", "a", "a", "d"},
                    {.out = "\nd:\nx\ny\n"}},
                   {"a file argument shows its parent path", {"d/y", "./a"}, {.out = "./a\nd/y\n"}},
                   {"directories as files", {"-d", "d", "a"}, {.out = "a\nd\n"}},
                   {"a header escapes control characters",
                    {"d", "new\nline"},
                    {.out = "d:\nx\ny\n\nnew\\nline:\nn\n"}},
                   {"a missing path among others",
                    {"missing", "a", "d"},
                    {.out = "a\n\nd:\nx\ny\n", .err = missing, .status = 2}},
                   {"only missing paths",
                    {"missing", "gone\x1b"},
                    {.err = missing + "\"gone\\u{1b}\": No such file or directory (os error 2)\n",
                     .status = 2}},
               });
}

TEST(Listing, RecursesDepthFirstWithinTheDepthLimit) {
  e2e::TempDir dir;
  // `a/uplink` points back to the top, so a walk that entered links would never reach an end
  // through it. `link` points to a real directory, which lets the same tree show that a link is
  // entered when it is the argument and only printed when it is met on the way.
  dir.build({"a/", "a/b/", "a/b/c/", "a/b/c/f", "a/g", "top", "real/", "real/r", "link->real",
             "a/uplink->.."});
  // The depth counts differently for "." and for a named directory. With -L 2, "." lists itself
  // and ./a but stops before ./a/b, while `a` lists itself alone. It takes -L 3 for `a` to reach
  // a/b, and a/b/c still stays closed.
  expect_cases(
      dir, {
               {"every level, links to directories shown but not entered",
                {"-R"},
                {.out = "a\nlink -> real\nreal\ntop\n\n./a:\nb\ng\nuplink -> ..\n\n./a/b:\nc\n\n"
                        "./a/b/c:\nf\n\n./real:\nr\n"}},
               {"a link to a directory as an argument is entered", {"-R", "link"}, {.out = "r\n"}},
               {"depth 1: the argument alone",
                {"-R", "-L", "1"},
                {.out = "a\nlink -> real\nreal\ntop\n"}},
               {"depth 2 from \".\": one level down",
                {"-R", "-L", "2"},
                {.out = "a\nlink -> real\nreal\ntop\n\n./a:\nb\ng\nuplink -> ..\n\n./real:\nr\n"}},
               {"\"./\" counts as \".\"",
                {"-R", "-L", "2", "./"},
                {.out = "a\nlink -> real\nreal\ntop\n\n./a:\nb\ng\nuplink -> ..\n\n./real:\nr\n"}},
               {"depth 2 from a named directory: not entered",
                {"-R", "-L", "2", "a"},
                {.out = "b\ng\nuplink -> ..\n"}},
               {"depth 3 from a named directory: one level down",
                {"-R", "-L", "3", "a"},
                {.out = "b\ng\nuplink -> ..\n\na/b:\nc\n"}},
               {"hidden entries are never the dot entries",
                {"-R", "-aa", "a/b"},
                {.out = ".\n..\nc\n\na/b/c:\n.\n..\nf\n"}},
           });
}

TEST(Listing, SortsADirectoryTwiceAndItsArgumentsOnce) {
  e2e::TempDir dir;
  dir.build({"u/", "u/b", "u/a", "u/d", "u/c"});
  // directory_iterator promises no order, so the expected text is taken from the directory itself
  // instead of being written down. It holds as long as nothing changes in `u` between this loop
  // and the runs.
  std::string reading_order;
  // Were the directory read as b, d, a, c, the first reversal of ties would give c, a, d, b and
  // the second b, d, a, c again. Sorting by name leaves no ties, so there -r shows as d, c, b, a.
  // File arguments pass through one sort only, and come out simply reversed.
  for (const auto& entry : std::filesystem::directory_iterator(dir / "u"))
    reading_order += entry.path().filename().string() + "\n";
  // The walk orders a directory's entries and the view orders them again: reversing ties
  // twice gives them back in the order the directory was read.
  expect_cases(
      dir,
      {
          {"unsorted", {"-1", "-s", "none", "u"}, {.out = reading_order}},
          {"unsorted, reversed twice", {"-1", "-s", "none", "-r", "u"}, {.out = reading_order}},
          {"all sizes tied, reversed twice",
           {"-1", "-s", "size", "-r", "u"},
           {.out = reading_order}},
          {"by name, reversed", {"-1", "-r", "u"}, {.out = "d\nc\nb\na\n"}},
          {"arguments reversed once",
           {"-1", "-s", "none", "-r", "u/b", "u/a", "u/c"},
           {.out = "u/c\nu/a\nu/b\n"}},
      });
}

TEST(Listing, LaysOutTheGridAtTheConsoleWidth) {
  e2e::TempDir dir;
  // Names of equal length keep the arithmetic plain: n columns take 5n + 2(n - 1), and the width
  // must be greater than that. Seven names in three columns make three lines, in two columns four.
  dir.build({"aaaaa", "bbbbb", "ccccc", "ddddd", "eeeee", "fffff", "ggggg"});
  // The result when no width is known, and also at width 12: two columns take 5 + 2 + 5 = 12,
  // which is not less than 12. In a real grid, a line that lacks its last cell still ends with the
  // two spaces of the filling.
  const std::string one_per_line = "aaaaa\nbbbbb\nccccc\nddddd\neeeee\nfffff\nggggg\n";
  expect_cases(
      dir,
      {
          // Three columns of 5 and two fillings of 2 make 19: it fits 20 columns, not 19.
          {"down, just fits",
           {"-w", "20"},
           {.out = "aaaaa  ddddd  ggggg\nbbbbb  eeeee  \nccccc  fffff  \n"}},
          {"down, one column short",
           {"-w", "19"},
           {.out = "aaaaa  eeeee\nbbbbb  fffff\nccccc  ggggg\nddddd  \n"}},
          {"across",
           {"-x", "-w", "20"},
           {.out = "aaaaa  bbbbb  ccccc\nddddd  eeeee  fffff\nggggg  \n"}},
          {"across, one column short",
           {"-x", "-w", "19"},
           {.out = "aaaaa  bbbbb\nccccc  ddddd\neeeee  fffff\nggggg  \n"}},
          {"one line", {"-w", "80"}, {.out = "aaaaa  bbbbb  ccccc  ddddd  eeeee  fffff  ggggg\n"}},
          {"too narrow for two columns", {"-w", "12"}, {.out = one_per_line}},
          {"a width of 0 asks the terminal: none on a pipe", {"-w", "0"}, {.out = one_per_line}},
          {"lines whatever the width", {"-1", "-w", "80"}, {.out = one_per_line}},
          {"one name wider than the console", {"-w", "3", "aaaaa"}, {.out = "aaaaa\n"}},
      });

  e2e::Command columns = kiv(dir, {});
  // Without -w, COLUMNS gives the width even though the output is a pipe. The layout must match
  // the one for -w 20.
  columns.env.push_back("COLUMNS=20");
  EXPECT_TRUE(e2e::Matches(e2e::run(columns),
                           {.out = "aaaaa  ddddd  ggggg\nbbbbb  eeeee  \nccccc  fffff  \n"}));
  e2e::Command terminal = kiv(dir, {"--colour=never"});
  // With neither -w nor COLUMNS added, the width comes from the terminal, and 19 columns must give
  // the same two columns of names as -w 19.
  terminal.terminal = e2e::Terminal{.columns = 19, .rows = 10};
  EXPECT_TRUE(e2e::Matches(e2e::run(terminal),
                           {.out = "aaaaa  eeeee\nbbbbb  fffff\nccccc  ggggg\nddddd  \n"}));
}

TEST(Listing, FallsBackToOneNamePerLineWithoutLinkTargets) {
  e2e::TempDir dir;
  // The long names have 13 characters, one more than the width of 12, so no grid is possible. The
  // output then looks like that of -1 except for the link, which keeps the grid's form without its
  // target.
  dir.build({"long-name-one", "long-name-two", "tgt", "ln->tgt"});
  expect_cases(
      dir, {
               {"grid painting", {"-w", "12"}, {.out = "ln\nlong-name-one\nlong-name-two\ntgt\n"}},
               {"the lines view shows targets",
                {"-1"},
                {.out = "ln -> tgt\nlong-name-one\nlong-name-two\ntgt\n"}},
           });
}

std::string host() {
  // Room for the longest host name and its terminator. The zero fill ends the string whatever
  // gethostname writes within its bounds.
  char buffer[HOST_NAME_MAX + 1] = {};
  gethostname(buffer, sizeof buffer);
  return buffer;
}

TEST(Listing, MeasuresIconsAndHyperlinksInTheGrid) {
  e2e::TempDir dir;
  // The name "\xc3\xa9" is two bytes but one column wide, which is what tells counting bytes from
  // counting columns. It sorts after "zz".
  dir.build({"d/", "d/f", "\xc3\xa9", "zz"});
  // The temporary directory's path needs no percent-encoding.
  const std::string link = "\x1b]8;;file://" + host() + dir.path() + "/";
  // A link sequence with an empty address closes the link. Each expected cell is therefore the
  // opening with the percent-encoded name, the name as shown, and this ending.
  const std::string end = "\x1b]8;;\x1b\\";
  // The padding follows the counted width, not the visible one. In the last case the first column
  // is two wide: "d" gets one space and the filling, three in all, while "\xc3\xa9" already counts
  // as two and gets the filling alone.
  expect_cases(
      dir, {
               // An icon and its spacing add two columns: 3 + 4 + 3 and two fillings make 14.
               {"icons, one column short",
                {"--icons", "-w", "14"},
                {.out = "\xee\x97\xbf d   \xef\x80\x96 \xc3\xa9\n\xef\x80\x96 zz  \n"}},
               {"icons, just fitting",
                {"--icons", "-w", "15"},
                {.out = "\xee\x97\xbf d  \xef\x80\x96 zz  \xef\x80\x96 \xc3\xa9\n"}},
               // With links the name's bytes count, so "\xc3\xa9" takes two columns: 1 + 2 + 2 and
               // two fillings make 9, one more than what the names show.
               {"hyperlinks, just fitting",
                {"--hyperlink", "-w", "10"},
                {.out = link + "d\x1b\\d" + end + "  " + link + "zz\x1b\\zz" + end + "  " + link +
                        "%C3%A9\x1b\\\xc3\xa9" + end + "\n"}},
               {"hyperlinks, one column short",
                {"--hyperlink", "-w", "9"},
                {.out = link + "d\x1b\\d" + end + "   " + link + "%C3%A9\x1b\\\xc3\xa9" + end +
                        "\n" + link + "zz\x1b\\zz" + end + "  \n"}},
               {"hyperlinks across, padded by bytes",
                {"--hyperlink", "-x", "-w", "9"},
                {.out = link + "d\x1b\\d" + end + "   " + link + "zz\x1b\\zz" + end + "\n" + link +
                        "%C3%A9\x1b\\\xc3\xa9" + end + "  \n"}},
           });
}

// With hyperlinks a cell counts its name's bytes, but never less than it shows: escaped
// control characters and parent paths take more columns than the name has bytes.
TEST(Listing, HyperlinkedGridLinesFitTheTerminal) {
  e2e::TempDir dir;
  dir.build({"names/\x01\x02\x03\x04\x05\x06", "names/\xe6\xbc\xa2\xe5\xad\x97", "names/bbbbbbbbbb",
             "sub/aaaa", "sub/bbbb", "sub/cccc"});
  const std::string end = "\x1b]8;;\x1b\\";
  // `path` must already be percent-encoded and `shown` already escaped. The link covers the file
  // name alone, so a parent path shown before it stays outside, as in the "sub/" cells below.
  const auto linked = [&](const std::string& path, const std::string& shown) {
    return "\x1b]8;;file://" + host() + dir.path() + "/" + path + "\x1b\\" + shown + end;
  };
  // 30, 10 and 4 columns (6 bytes): two lines of 30 + 2 + 4 = 36 columns, where counting
  // bytes alone made one line of 48.
  e2e::Command terminal = kiv(dir, {"--hyperlink", "--colour=never", "names"});
  terminal.terminal = e2e::Terminal{.columns = 40, .rows = 10};
  // By bytes alone the three names would count 6 + 2 + 10 + 2 + 6 = 26 and seem to fit 40 columns.
  // The 22 spaces after the b's are 20 to fill the column of 30 and two of filling.
  EXPECT_TRUE(e2e::Matches(
      e2e::run(terminal),
      {.out = linked("names/%01%02%03%04%05%06", "\\u{1}\\u{2}\\u{3}\\u{4}\\u{5}\\u{6}") + "  " +
              linked("names/%E6%BC%A2%E5%AD%97", "\xe6\xbc\xa2\xe5\xad\x97") + "\n" +
              linked("names/bbbbbbbbbb", "bbbbbbbbbb") + std::string(22, ' ') + "\n"}));
  // Arguments show their parent path: "sub/aaaa" takes 8 columns, not 4.
  EXPECT_TRUE(e2e::Matches(
      e2e::run(kiv(dir, {"--hyperlink", "-w", "20", "sub/aaaa", "sub/bbbb", "sub/cccc"})),
      {.out = "sub/" + linked("sub/aaaa", "aaaa") + "  sub/" + linked("sub/cccc", "cccc") + "\n" +
              "sub/" + linked("sub/bbbb", "bbbb") + "  \n"}));
}

TEST(Listing, ColoursWhenAskedWhateverTheOutput) {
  e2e::TempDir dir;
  dir.build({"d/", "plain"});
  // The execute bits are what give this empty file its colour.
  dir.write("run", "", 0755);
  const std::string coloured = "\x1b[1;34md\x1b[0m\nplain\n\x1b[1;32mrun\x1b[0m\n";
  expect_cases(dir, {
                        {"always, to a pipe", {"--colour=always"}, {.out = coloured}},
                        {"automatic, to a pipe", {}, {.out = "d\nplain\nrun\n"}},
                    });
  // A terminal alone would turn colours on, as the automatic run below shows. The option must win
  // over it, while the grid still uses the terminal's width.
  e2e::Command never = kiv(dir, {"--colour=never"});
  never.terminal = e2e::Terminal{.columns = 80, .rows = 10};
  EXPECT_TRUE(e2e::Matches(e2e::run(never), {.out = "d  plain  run\n"}));
  e2e::Command automatic = kiv(dir, {});
  automatic.terminal = e2e::Terminal{.columns = 80, .rows = 10};
  // The gaps are the same two spaces as without colours: the escape sequences add nothing to the
  // width of a cell.
  EXPECT_TRUE(e2e::Matches(e2e::run(automatic),
                           {.out = "\x1b[1;34md\x1b[0m  plain  \x1b[1;32mrun\x1b[0m\n"}));
}

TEST(Listing, ReportsWhatItMayNotReadAsAnUnprivilegedUser) {
  e2e::TempDir dir;
  dir.build({"open/", "open/f", "closed/", "closed/secret", "nosearch/", "nosearch/bad\x1bname",
             "tree/", "tree/ok/", "tree/ok/f", "tree/shut\x1b/"});
  // Mode 0700 leaves nothing to users other than the owner, so the cases must run as another user,
  // here e2e::User::nobody(), for the refusals to happen.
  dir.chmod("closed", 0700);
  // Read without execute permission: the names in the directory can be read, but none of the
  // entries can be examined.
  dir.chmod("nosearch", 0644);
  dir.chmod("tree/shut\x1b", 0700);
  // As an argument, this directory ends the run with status 13 before any output, and "missing" in
  // the same run is not even reported. Errors met during the walk only lead to status 1, which a
  // missing path raises to 2.
  const std::string closed = "\"closed\": Permission denied (os error 13)\n";
  expect_cases(
      dir,
      {
          {"an unreadable directory argument ends the listing",
           {"closed"},
           {.err = closed, .status = 13}},
          {"before anything is listed",
           {"open", "closed", "missing"},
           {.err = closed, .status = 13}},
          {"entries that cannot be examined",
           {"nosearch"},
           {.err = "[nosearch/bad\\u{1b}name: Permission denied (os error 13)]\n", .status = 1}},
          {"a sub-directory that cannot be opened is shown, not entered",
           {"-R", "tree"},
           {.out = "ok\nshut\\u{1b}\n\ntree/ok:\nf\n",
            .err = "tree/shut\\u{1b}: Permission denied (os error 13)\n",
            .status = 1}},
          {"a missing path outweighs the rest",
           {"-R", "tree", "missing"},
           {.out = "ok\nshut\\u{1b}\n\ntree/ok:\nf\n",
            .err = "\"missing\": No such file or directory (os error 2)\n"
                   "tree/shut\\u{1b}: Permission denied (os error 13)\n",
            .status = 2}},
      },
      e2e::User::nobody());
}

TEST(Listing, KeepsStandardErrorInItsPlaceAmongTheLines) {
  e2e::TempDir dir;
  dir.build({"one/", "one/f", "two/", "two/closed/", "two/x"});
  // The refusal comes up while `two` is being listed, after its header and before its entries. If
  // lines already produced were still held back when the error is written, it would appear too
  // early on the shared pipe.
  dir.chmod("two/closed", 0700);
  EXPECT_TRUE(e2e::Matches(
      e2e::run(kiv_merged(dir, "-R one two", e2e::User::nobody())),
      {.out = "one:\nf\n\ntwo:\ntwo/closed: Permission denied (os error 13)\nclosed\nx\n",
       .status = 1}));
  // The long view makes sibling directories ahead of their turn: the error still comes
  // after the header, before the list.
  EXPECT_TRUE(e2e::Matches(
      e2e::run(
          kiv_merged(dir, "-lR --no-time --no-user --no-filesize one two", e2e::User::nobody())),
      {.out = "one:\n.rw-r--r-- f\n\ntwo:\ntwo/closed: Permission denied (os error 13)\n"
              "drwx------ closed\n.rw-r--r-- x\n",
       .status = 1}));
}

TEST(Listing, EndsQuietlyWhenTheReaderGoesAway) {
  e2e::TempDir dir;
  // The names alone come to over 500 KB, far more than a pipe holds by default on Linux, so kiv
  // still has output to write when the reader closes its end. A short listing could finish before
  // that.
  for (int i = 0; i < 20000; ++i)
    dir.write("file-with-a-long-name-" + std::to_string(i));
  // What was read before the pipe closed is whatever fitted in one read; only the end counts.
  e2e::Command signalled = kiv(dir, {"-1"});
  signalled.stdout_closed_early = true;
  const e2e::Result by_signal = e2e::run(signalled);
  // With the signal left at its default, the first write after the reader is gone ends the
  // process, and nothing may be printed on standard error.
  EXPECT_EQ(SIGPIPE, by_signal.signal);
  EXPECT_EQ("", by_signal.err);
  e2e::Command blocked = kiv(dir, {"-1"});
  blocked.stdout_closed_early = true;
  // With SIGPIPE blocked the write fails with an error instead of killing the process. kiv must
  // take that as the end of its work: status 0, no message, and no further attempts that would run
  // into the timeout.
  blocked.block_sigpipe = true;
  const e2e::Result by_error = e2e::run(blocked);
  EXPECT_EQ(0, by_error.status);
  EXPECT_EQ("", by_error.err);
  EXPECT_FALSE(by_error.timed_out);
}

TEST(Listing, FailsWhenOutputCannotBeWritten) {
  e2e::TempDir dir;
  // One entry is enough to have something to write. Its line is only two bytes, so a buffered
  // write may fail as late as the final flush, and that failure must still reach the exit status.
  dir.build({"a"});
  // Writes to /dev/full fail with ENOSPC, error 28. The shell is there only to open the device as
  // standard output, and `exec` again leaves kiv's own status to check.
  e2e::Command command{.program = "/bin/sh",
                       .args = {"-c", std::string("exec ") + KIV_BINARY + " >/dev/full"},
                       .env = e2e::minimal_env(),
                       .cwd = dir.path()};
  EXPECT_TRUE(e2e::Matches(e2e::run(command),
                           {.err = "No space left on device (os error 28)\n", .status = 1}));
}

}  // namespace
