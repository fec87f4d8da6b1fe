// The long view and the tree as users run them: columns and their switches, headers,
// recursion, the tree with its depth limit, links, dot files, attribute and error rows, times
// in the zone of their day and the locale's numbers and month names, the same listing on one
// CPU as on all of them, and trees deeper than any path the system takes at once.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/e2e.h"
#include "fs/testing.h"
#include "kiv_cli.h"
#include "output/testing.h"

namespace {

using kiv_test::Case;

// The names of the user and group the test runs as, which own the files it makes (root's
// only when run by root).
const std::string& owner() {
  static const std::string name = [] {
    const passwd* entry = ::getpwuid(::geteuid());
    return entry ? std::string(entry->pw_name) : std::to_string(::geteuid());
  }();
  return name;
}
const std::string& owner_group() {
  static const std::string name = [] {
    const group* entry = ::getgrgid(::getegid());
    return entry ? std::string(entry->gr_name) : std::to_string(::getegid());
  }();
  return name;
}

// `text` with each "{user}" replaced by the owner's name, padded to `width` columns.
std::string owned(std::string text, std::size_t width = 0) {
  std::string user = owner();
  if (user.size() < width)
    user.append(width - user.size(), ' ');
  for (std::size_t at; (at = text.find("{user}")) != std::string::npos;)
    text.replace(at, 6, user);
  return text;
}

// 2020-01-02 03:04:05 UTC.
constexpr time_t kJan2020 = 1577934245;

// Times are shown in UTC unless a test says otherwise.
e2e::Command kiv(const e2e::TempDir& dir, std::vector<std::string> args,
                 const std::vector<std::string>& env = {"TZ=UTC0"}) {
  // A list passed as `env` replaces the default one, it does not add to it: callers with variables
  // of their own must name a TZ too, as the German locale test does, or the zone is no longer set
  // here.
  return kiv_test::kiv_in(dir, std::move(args), env);
}

void expect_cases(const e2e::TempDir& dir, const std::vector<Case>& cases,
                  std::optional<e2e::User> user = std::nullopt) {
  // Call this with the cases in braces, as the tests do. A braced list has no type for
  // argument-dependent lookup to follow, but a ready-made vector of Case would bring in
  // kiv_test::expect_cases as well and make the call ambiguous.
  kiv_test::expect_cases(dir, cases, std::move(user), {"TZ=UTC0"});
}

// A file, a larger one, a hidden one, a program, a directory with a level below it, a link
// to the directory and one to nothing, all stamped at the same time.
void build_listing(const e2e::TempDir& dir) {
  // The size of the broken link is the length of its target, and "missing" has 7 characters, hence
  // the 7 in the expected rows. The link to a directory shows "-" as the directory does.
  dir.build({"dir/", "dir/a", "dir/sub/", "dir/sub/b", "to-dir->dir", "broken->missing"});
  dir.write("small", "12345");
  dir.write("big", std::string(1500, 'x'));
  dir.write(".hidden", "x");
  // The content is 10 bytes long, the size in the rows, and the mode makes it a program.
  dir.write("run.sh", "#!/bin/sh\n", 0755);
  // Stamped last, because creating an entry changes the modification time of the directory that
  // holds it. For "to-dir" and "broken" the time belongs to the link itself: the target of
  // "broken" does not exist.
  for (const char* name : {"small", "big", ".hidden", "run.sh", "dir", "dir/a", "dir/sub",
                           "dir/sub/b", "to-dir", "broken"})
    dir.set_times(name, kJan2020);
}

TEST(LongView, ShowsTheColumnsOfEachFile) {
  e2e::TempDir dir;
  build_listing(dir);
  // Under a header the user column is at least as wide as its title.
  const std::size_t user_width = std::max<std::size_t>(4, owner().size());
  const std::string header =
      "Permissions Size User" + std::string(user_width - 4, ' ') + " Date Modified Name\n";
  const std::string rows = owned(
      ".rw-r--r--  1.5k {user}  2 Jan  2020  big\n"
      "lrwxrwxrwx     7 {user}  2 Jan  2020  broken -> missing\n"
      "drwxr-xr-x     - {user}  2 Jan  2020  dir\n"
      ".rwxr-xr-x    10 {user}  2 Jan  2020  run.sh\n"
      ".rw-r--r--     5 {user}  2 Jan  2020  small\n"
      "lrwxrwxrwx     - {user}  2 Jan  2020  to-dir -> dir\n",
      user_width);
  expect_cases(
      dir,
      {
          {"the default columns",
           {"-l"},
           {.out = owned(".rw-r--r-- 1.5k {user}  2 Jan  2020 big\n"
                         "lrwxrwxrwx    7 {user}  2 Jan  2020 broken -> missing\n"
                         "drwxr-xr-x    - {user}  2 Jan  2020 dir\n"
                         ".rwxr-xr-x   10 {user}  2 Jan  2020 run.sh\n"
                         ".rw-r--r--    5 {user}  2 Jan  2020 small\n"
                         "lrwxrwxrwx    - {user}  2 Jan  2020 to-dir -> dir\n")}},
          // The header is wider than the values, so it sets the widths.
          {"a header", {"-lh"}, {.out = header + rows}},
          {"dot files",
           {"-lha"},
           {.out = header + owned(".rw-r--r--     1 {user}  2 Jan  2020  .hidden\n", user_width) +
                   rows}},
          {"binary sizes",
           {"-lb", "big", "small"},
           {.out = owned(".rw-r--r-- 1.5Ki {user}  2 Jan  2020 big\n"
                         ".rw-r--r--     5 {user}  2 Jan  2020 small\n")}},
          {"bytes, not grouped in the C locale",
           {"-lB", "big", "small"},
           {.out = owned(".rw-r--r-- 1500 {user}  2 Jan  2020 big\n"
                         ".rw-r--r--    5 {user}  2 Jan  2020 small\n")}},
          {"path arguments sorted, with their parent paths",
           {"-l", "dir/sub/b", "small", "dir/a"},
           {.out = owned(".rw-r--r-- 0 {user}  2 Jan  2020 dir/a\n"
                         ".rw-r--r-- 0 {user}  2 Jan  2020 dir/sub/b\n"
                         ".rw-r--r-- 5 {user}  2 Jan  2020 small\n")}},
          {"directories first, reversed",
           {"-lr", "--group-directories-first", "--no-time", "--no-user"},
           {.out = "lrwxrwxrwx    - to-dir -> dir\n"
                   "drwxr-xr-x    - dir\n"
                   ".rw-r--r--    5 small\n"
                   ".rwxr-xr-x   10 run.sh\n"
                   "lrwxrwxrwx    7 broken -> missing\n"
                   ".rw-r--r-- 1.5k big\n"}},
      });
  // An empty directory writes nothing, not even a header.
  dir.mkdir("empty");
  EXPECT_TRUE(e2e::Matches(e2e::run(kiv(dir, {"-lh", "empty"})), {}));
}

// Gives the text --time-style=long-iso prints when kiv runs with TZ=UTC0, hence gmtime_r and no
// local zone. Seconds are cut off, not rounded: 1577934245 becomes "2020-01-02 03:04". The 16
// characters fit the buffer easily.
std::string long_iso(time_t seconds) {
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &tm);
  return text;
}

// The header line and the one row of a table of `columns` (header, value, aligned right)
// for the file `name`, padded as the table pads them.
std::string one_row(const std::vector<std::tuple<std::string, std::string, bool>>& columns,
                    const std::string& name) {
  // Both lines are built side by side, column by column, since a column's width depends on its
  // header and its value together. With no columns the result is just "Name" and the file name.
  std::string header;
  std::string row;
  for (const auto& [title, value, right] : columns) {
    // Counts bytes, which equals columns because the headers and values given here are ASCII. For
    // "Links" and "2" the width is 5.
    const std::size_t width = std::max(title.size(), value.size());
    const bool align_right = right;  // clang 14 lets no lambda capture a structured binding
    const auto padded = [&](const std::string& text) {
      // `width` is the larger of the two sizes, so this subtraction cannot wrap below zero. The
      // value "2" under "Links" gets four spaces, put before it when the column is aligned right
      // and after it otherwise.
      const std::string pad(width - text.size(), ' ');
      return (align_right ? pad + text : text + pad) + " ";
    };
    header += padded(title);
    row += padded(value);
  }
  return header + "Name\n" + row + name + "\n";
}

TEST(LongView, EveryColumnSwitch) {
  e2e::TempDir dir;
  dir.write("f", std::string(1500, 'x'), 0640);
  ASSERT_EQ(0, ::link((dir / "f").c_str(), (dir / "f2").c_str()));
  dir.set_times("f", kJan2020);
  struct statx sx {};
  ASSERT_EQ(0, ::statx(AT_FDCWD, (dir / "f").c_str(), AT_SYMLINK_NOFOLLOW,
                       STATX_BASIC_STATS | STATX_BTIME, &sx));
  const std::string inode = std::to_string(sx.stx_ino);
  const std::string blocks = std::to_string(sx.stx_blocks * 512);
  const std::string changed = long_iso(sx.stx_ctime.tv_sec);
  const std::string created = sx.stx_mask & STATX_BTIME ? long_iso(sx.stx_btime.tv_sec) : "-";
  const std::string jan = long_iso(kJan2020);
  using Column = std::tuple<std::string, std::string, bool>;
  const Column c_inode{"inode", inode, true};
  const Column c_octal{"Octal", "0640", false};
  const Column c_permissions{"Permissions", ".rw-r-----", false};
  const Column c_links{"Links", "2", true};
  const Column c_size{"Size", "1500", true};
  const Column c_blocks{"Blocksize", blocks, true};
  const Column c_user{"User", owner(), false};
  const Column c_group{"Group", owner_group(), false};
  const Column c_context{"Security Context", "?", false};
  const Column c_modified{"Date Modified", jan, false};
  const Column c_changed{"Date Changed", changed, false};
  const Column c_created{"Date Created", created, false};
  const Column c_accessed{"Date Accessed", jan, false};
  // The default columns off; a time flag turns the modified column off by itself.
  const std::vector<std::string> bare = {"-lhB", "--time-style=long-iso", "--no-permissions",
                                         "--no-filesize", "--no-user"};
  struct Switch {
    std::vector<std::string> flags;
    std::vector<Column> columns;
  };
  const std::vector<Switch> switches = {
      {{"--no-time"}, {}},
      {{"--no-time", "-i"}, {c_inode}},
      {{"--no-time", "--octal-permissions"}, {c_octal}},
      {{"--no-time", "-H"}, {c_links}},
      {{"--no-time", "-S"}, {c_blocks}},
      {{"--no-time", "-g"}, {c_group}},
      {{"--no-time", "-Z"}, {c_context}},
      {{}, {c_modified}},
      {{"-m"}, {c_modified}},
      {{"--changed"}, {c_changed}},
      {{"-u"}, {c_accessed}},
      {{"-U"}, {c_created}},
      {{"-t", "acc"}, {c_accessed}},
      {{"--no-time", "-gn"}, {{"Group", std::to_string(::getegid()), false}}},
      // The times in their fixed order, created before accessed.
      {{"-uUm", "--changed"}, {c_modified, c_changed, c_created, c_accessed}},
      {{"-igHSoZ", "-uUm", "--changed"},
       {c_inode, c_octal, c_links, c_blocks, c_group, c_context, c_modified, c_changed, c_created,
        c_accessed}},
  };
  for (const Switch& s : switches) {
    std::vector<std::string> args = bare;
    args.insert(args.end(), s.flags.begin(), s.flags.end());
    args.push_back("f");
    std::string what;
    for (const std::string& flag : s.flags)
      what += flag + " ";
    EXPECT_TRUE(e2e::Matches(e2e::run(kiv(dir, args)), {.out = one_row(s.columns, "f")})) << what;
  }
  // The default columns back on, every other one beside them, each in its place.
  EXPECT_TRUE(e2e::Matches(
      e2e::run(kiv(dir, {"-lhB", "--time-style=long-iso", "-igHSoZ", "-uUm", "--changed", "f"})),
      {.out = one_row({c_inode, c_octal, c_permissions, c_links, c_size, c_blocks, c_user, c_group,
                       c_context, c_modified, c_changed, c_created, c_accessed},
                      "f")}));
  EXPECT_TRUE(e2e::Matches(
      e2e::run(kiv(dir, {"-lhn", "--no-time", "f"})),
      {.out = one_row(
           {c_permissions, {"Size", "1.5k", true}, {"User", std::to_string(::geteuid()), false}},
           "f")}));
}

TEST(LongView, RecursesWithAListPerDirectory) {
  e2e::TempDir dir;
  build_listing(dir);
  // Each directory is a table of its own with its own widths: the size column takes four columns
  // at the top because of "1.5k" and one in "./dir". With -D the header "dir/sub:" is still
  // printed though nothing follows, as that directory holds just a file.
  expect_cases(dir, {
                        {"every directory after its header; links to directories not entered",
                         {"-lR", "--no-user", "--time-style=long-iso"},
                         {.out = ".rw-r--r-- 1.5k 2020-01-02 03:04 big\n"
                                 "lrwxrwxrwx    7 2020-01-02 03:04 broken -> missing\n"
                                 "drwxr-xr-x    - 2020-01-02 03:04 dir\n"
                                 ".rwxr-xr-x   10 2020-01-02 03:04 run.sh\n"
                                 ".rw-r--r--    5 2020-01-02 03:04 small\n"
                                 "lrwxrwxrwx    - 2020-01-02 03:04 to-dir -> dir\n"
                                 "\n./dir:\n"
                                 ".rw-r--r-- 0 2020-01-02 03:04 a\n"
                                 "drwxr-xr-x - 2020-01-02 03:04 sub\n"
                                 "\n./dir/sub:\n"
                                 ".rw-r--r-- 0 2020-01-02 03:04 b\n"}},
                        {"a header in each table, and the depth limit",
                         {"-lRh", "-L", "2", "--no-time", "--no-user", "dir"},
                         {.out = "Permissions Size Name\n"
                                 ".rw-r--r--     0 a\n"
                                 "drwxr-xr-x     - sub\n"}},
                        {"directories only",
                         {"-lRD", "--no-time", "--no-user", "dir"},
                         {.out = "drwxr-xr-x - sub\n\ndir/sub:\n"}},
                    });
}

// The directories of a listing are entered in the order it shows them, which the system's
// reading order (by hash, on most file systems) is not.
TEST(LongView, EntersDirectoriesInTheOrderShown) {
  e2e::TempDir dir;
  std::string expected;
  for (int i = 0; i < 40; ++i) {
    const std::string name = "d" + std::to_string(100 + (i * 17) % 40);
    dir.build({name + "/", name + "/f"});
  }
  for (int i = 0; i < 40; ++i)
    expected += "\n./d" + std::to_string(100 + i) + ":\n";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-lR"}, std::vector<std::string>{"-R"}}) {
    const e2e::Result listed = e2e::run(kiv(dir, args));
    ASSERT_EQ(0, listed.status) << listed.err;
    std::string headers;
    std::size_t at = 0;
    while ((at = listed.out.find("\n./", at)) != std::string::npos) {
      const std::size_t end = listed.out.find(":\n", at);
      headers += listed.out.substr(at, end + 2 - at);
      at = end;
    }
    EXPECT_EQ(expected, headers) << args[0];
  }
}

TEST(Tree, DrawsEveryLevelWithinTheDepthLimit) {
  e2e::TempDir dir;
  build_listing(dir);
  // Each level takes three columns: a bar and two spaces while more entries follow at that level,
  // three spaces after its last one. That is why "b" hangs below a bar and then blanks in the
  // whole tree. The limit counts levels below the argument, so 0 leaves the argument alone.
  // "dir/.." is shown as typed, and -a adds ".hidden" without the dot entries.
  expect_cases(dir, {
                        {"the whole tree; links to directories shown, not entered",
                         {"-T"},
                         {.out = ".\n"
                                 "├── big\n"
                                 "├── broken -> missing\n"
                                 "├── dir\n"
                                 "│  ├── a\n"
                                 "│  └── sub\n"
                                 "│     └── b\n"
                                 "├── run.sh\n"
                                 "├── small\n"
                                 "└── to-dir -> dir\n"}},
                        {"one level", {"-T", "-L", "1", "dir"}, {.out = "dir\n├── a\n└── sub\n"}},
                        {"the top level alone", {"-T", "-L", "0", "dir"}, {.out = "dir\n"}},
                        {"dot files, directories and their links first",
                         {"-Ta", "--group-directories-first", "dir/.."},
                         {.out = "dir/..\n"
                                 "├── dir\n"
                                 "│  ├── sub\n"
                                 "│  │  └── b\n"
                                 "│  └── a\n"
                                 "├── to-dir -> dir\n"
                                 "├── .hidden\n"
                                 "├── big\n"
                                 "├── broken -> missing\n"
                                 "├── run.sh\n"
                                 "└── small\n"}},
                        {"several arguments make one tree",
                         {"-T", "small", "dir/sub"},
                         {.out = "small\ndir/sub\n└── b\n"}},
                        {"under a table, with a header",
                         {"-lTh", "--no-user", "--time-style=long-iso", "dir"},
                         {.out = "Permissions Size Date Modified    Name\n"
                                 "drwxr-xr-x     - 2020-01-02 03:04 dir\n"
                                 ".rw-r--r--     0 2020-01-02 03:04 ├── a\n"
                                 "drwxr-xr-x     - 2020-01-02 03:04 └── sub\n"
                                 ".rw-r--r--     0 2020-01-02 03:04    └── b\n"}},
                    });
}

TEST(Tree, ShowsExtendedAttributesEscaped) {
  e2e::TempDir dir;
  dir.build({"d/", "d/f", "d/g"});
  // The function named kiv in this file does not get in the way here: before "::" the compiler
  // looks for namespaces and types and passes over functions.
  kiv::fs::testing::set_attribute(dir / "d/f", "user.note", "hello");
  // A value that would retitle the terminal and turn its text red, were it written raw.
  kiv::fs::testing::set_attribute(dir / "d/f", "user.evil", "0x1b5d303b70776e6407201b5b33316d");
  kiv::fs::testing::set_attribute(dir / "d", "user.dir", "yes");
  for (const char* name : {"d", "d/f", "d/g"})
    dir.set_times(name, kJan2020);
  // Each control character is spelled out and the rest of the value is left as it is, so the text
  // stays readable but does nothing to the terminal.
  const std::string evil = "user.evil=\"\\u{1b}]0;pwnd\\u{7} \\u{1b}[31m\"";
  const e2e::Result tree = e2e::run(kiv(dir, {"-T", "-@", "d"}));
  // Output to a pipe has no colours by default, so any escape byte found here can only have come
  // from a value written raw.
  EXPECT_EQ(std::string::npos, tree.out.find('\x1b'));
  // The attributes come in the order the file system lists them.
  const bool note_first = tree.out.find("user.note") < tree.out.find("user.evil");
  // The connector goes with the place and not with the attribute: the second of the two gets the
  // closing corner, whichever it is. "f" is followed by "g", so a bar runs down beside both.
  const std::string f_attributes = note_first ? "│  ├── user.note=\"hello\"\n│  └── " + evil + "\n"
                                              : "│  ├── " + evil + "\n│  └── user.note=\"hello\"\n";
  EXPECT_TRUE(e2e::Matches(tree, {.out = "d\n"
                                         "├── user.dir=\"yes\"\n"
                                         "├── f\n" +
                                         f_attributes + "└── g\n"}));
  // Below the cells: 11, 1 and 12 columns and their separators.
  const std::string under(27, ' ');
  const std::string f_rows =
      note_first ? under + "├── user.note=\"hello\"\n" + under + "└── " + evil + "\n"
                 : under + "├── " + evil + "\n" + under + "└── user.note=\"hello\"\n";
  // "@" after the permissions marks a file with attributes, and "g" has a blank there to keep the
  // columns aligned. The attribute of "d" does not appear because the listing shows what is in "d"
  // and has no row for "d" itself.
  EXPECT_TRUE(e2e::Matches(
      e2e::run(kiv(dir, {"-l@", "--no-user", "d"})),
      {.out = ".rw-r--r--@ 0  2 Jan  2020 f\n" + f_rows + ".rw-r--r--  0  2 Jan  2020 g\n"}));
}

// As root every directory can be read: these run as an unprivileged user. What cannot be
// read makes the status 1, as in a recursive listing.
TEST(Tree, ShowsWhatItMayNotReadAsErrorRows) {
  e2e::TempDir dir;
  dir.build({"t/", "t/closed/", "t/closed/secret", "t/nosearch/", "t/nosearch/x\x1b", "t/ok"});
  dir.chmod("t/closed", 0700);
  dir.chmod("t/nosearch", 0644);
  expect_cases(
      dir,
      {
          {"a directory that cannot be opened, and entries that cannot be examined",
           {"-T", "t"},
           {.out = "t\n"
                   "├── closed\n"
                   "│  └── <Permission denied (os error 13)>\n"
                   "├── nosearch\n"
                   "│  └── <t/nosearch/x\\u{1b}: Permission denied (os error 13)>\n"
                   "└── ok\n",
            .status = 1}},
          {"above the depth at which they would be read, nothing is unreadable",
           {"-T", "--level=1", "t"},
           {.out = "t\n"
                   "├── closed\n"
                   "├── nosearch\n"
                   "└── ok\n"}},
          {"under a table the error rows start where the names do",
           {"-lT", "--no-time", "--no-user", "--no-filesize", "t"},
           {.out = "drwxr-xr-x t\n"
                   "drwx------ ├── closed\n"
                   "           │  └── <Permission denied (os error 13)>\n"
                   "drw-r--r-- ├── nosearch\n"
                   "           │  └── <t/nosearch/x\\u{1b}: Permission denied (os error 13)>\n"
                   ".rw-r--r-- └── ok\n",
            .status = 1}},
      },
      e2e::User::nobody());
}

TEST(LongView, TimesInTheZoneInForceOnTheirDay) {
  e2e::TempDir dir;
  dir.write("winter");
  dir.write("summer");
  dir.set_times("winter", 1578830400);  // 2020-01-12 12:00:00 UTC
  dir.set_times("summer", 1594555200);  // 2020-07-12 12:00:00 UTC
  // Takes the place of the default UTC zone. Berlin is one hour ahead of UTC in winter and two in
  // summer, so the same hour of noon shows as 13:00 +0100 and 14:00 +0200. Using one offset for
  // both, such as today's, would get one of the rows wrong at any time of the year.
  const std::vector<std::string> berlin = {"TZ=Europe/Berlin"};
  EXPECT_TRUE(e2e::Matches(e2e::run(kiv(dir, {"-l", "--no-user", "--time-style=full-iso"}, berlin)),
                           {.out = ".rw-r--r-- 0 2020-07-12 14:00:00.000000000 +0200 summer\n"
                                   ".rw-r--r-- 0 2020-01-12 13:00:00.000000000 +0100 winter\n"}));
  EXPECT_TRUE(e2e::Matches(e2e::run(kiv(dir, {"-l", "--no-user"}, berlin)),
                           {.out = ".rw-r--r-- 0 12 Jul  2020 summer\n"
                                   ".rw-r--r-- 0 12 Jan  2020 winter\n"}));
}

TEST(LongView, NumbersAndMonthsOfTheLocale) {
  const std::string locales = kiv::output::testing::test_locale_dir("de_DE", "UTF-8");
  e2e::TempDir dir;
  dir.write("big", std::string(1500, 'x'));
  dir.write("huge", std::string(1234567, 'x'));
  dir.set_times("big", 1583409600);  // 2020-03-05 12:00:00 UTC
  dir.set_times("huge", 1583409600);
  const std::vector<std::string> german = {"TZ=UTC0", "LOCPATH=" + locales, "LANG=de_DE.UTF-8"};
  EXPECT_TRUE(e2e::Matches(e2e::run(kiv(dir, {"-l", "--no-user"}, german)),
                           {.out = ".rw-r--r-- 1,5k  5 Mär  2020 big\n"
                                   ".rw-r--r-- 1,2M  5 Mär  2020 huge\n"}));
  EXPECT_TRUE(e2e::Matches(e2e::run(kiv(dir, {"-lB", "--no-user", "--no-time"}, german)),
                           {.out = ".rw-r--r--     1.500 big\n"
                                   ".rw-r--r-- 1.234.567 huge\n"}));
}

// The per-file work runs on one worker per available CPU: on one CPU (an affinity mask of
// one), or with no worker at all, the listing must come out byte for byte as on all of them.
TEST(Workers, OneCpuListsAsAllOfThemDo) {
  e2e::TempDir dir;
  std::vector<std::string> entries;
  for (int d = 0; d < 3; ++d) {
    const std::string top = "d" + std::to_string(d) + "/";
    entries.push_back(top);
    entries.push_back(top + "sub/");
    for (int f = 0; f < 300; ++f) {
      entries.push_back(top + "file" + std::to_string((f * 37) % 300) + (f % 3 ? ".c" : ".txt") +
                        "=" + std::string(static_cast<std::size_t>(f % 7), 'x'));
      if (f % 50 == 0)
        entries.push_back(top + "sub/link" + std::to_string(f) + "->../file" + std::to_string(f) +
                          ".txt");
    }
  }
  // A directory large enough that its workers examine it while it is still being read.
  entries.push_back("big/");
  for (int f = 0; f < 4000; ++f)
    entries.push_back("big/" + std::string(f % 9 == 0 ? "." : "") + "entry-" +
                      std::to_string((f * 7919) % 4000) + (f % 4 ? ".c" : ".o") + "=" +
                      std::string(static_cast<std::size_t>(f % 5), 'x'));
  std::vector<std::string_view> views(entries.begin(), entries.end());
  dir.build(views);
  kiv::fs::testing::set_attribute(dir / "d1/file3.txt", "user.a", "1");
  kiv::fs::testing::set_attribute(dir / "d2", "user.b", "2");
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"-l", "d0"},
           {"-lR", "--colour=always"},
           {"-T", "--colour=always", "-s", "size"},
           {"-lT@", "-r"},
           {"-1", "d1"},
           {"-R", "-s", "ext", "--icons"},
           {"-la", "big", "--colour=always", "-s", "size"},
           {"-lG", "-w", "200", "big", "--colour=always"},
           {"-1", "big", "-r", "--colour=always"},
       }) {
    const e2e::Result all = e2e::run(kiv(dir, args));
    e2e::Command one = kiv(dir, args);
    one.args.insert(one.args.begin(), {"-c", "0", one.program});
    one.program = "/usr/bin/taskset";
    std::string what;
    for (const std::string& arg : args)
      what += arg + " ";
    ASSERT_EQ(0, all.status) << what << all.err;
    EXPECT_LT(1000u, all.out.size()) << what;
    EXPECT_TRUE(e2e::Matches(e2e::run(one), {.out = all.out})) << what;
    // Where the system refuses every thread (one process allowed to the user), the calling
    // thread does all the work. Run by another user, whose own files are styled apart.
    e2e::Command others = kiv(dir, args);
    others.user = e2e::User::nobody();
    const e2e::Result all_others = e2e::run(others);
    e2e::Command none = others;
    none.args.insert(none.args.begin(), {"--nproc=1:1", e2e::reachable(none.program, *none.user)});
    none.program = "/usr/bin/prlimit";
    // The leak check at exit needs a thread of its own, which the limit refuses too.
    none.env.push_back("ASAN_OPTIONS=detect_leaks=0");
    EXPECT_TRUE(e2e::Matches(e2e::run(none), {.out = all_others.out})) << what << "without threads";
  }
}

// A chain of `levels` directories named "d" in `dir`, with the file "end" in the last,
// made relative to each other: the whole path soon passes what the system takes at once.
void build_deep_tree(const e2e::TempDir& dir, int levels) {
  // O_PATH is enough, as the descriptor serves just as the starting point for the calls below.
  int at = ::open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  // The ASSERT macros return from the function they stand in, which is why it has to return void.
  ASSERT_GE(at, 0);
  for (int i = 0; i < levels; ++i) {
    ASSERT_EQ(0, ::mkdirat(at, "d", 0755));
    // Each step names a single "d" relative to its parent, so no call sees a path longer than one
    // name, however deep the chain gets. The parent is closed as soon as the child is open, so at
    // most two descriptors are held at a time and 3000 levels do not run into the limit on open
    // files.
    const int next = ::openat(at, "d", O_PATH | O_DIRECTORY | O_CLOEXEC);
    ::close(at);
    ASSERT_GE(next, 0);
    at = next;
  }
  // `at` now stands for the deepest directory. With no levels it would still be `dir` itself, and
  // the file would go there.
  const int end = ::openat(at, "end", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(end, 0);
  ::close(end);
  ::close(at);
}

// kiv with its stack limited to 1 MiB (for its threads too, whose stacks are sized by it).
e2e::Command kiv_on_small_stack(const e2e::TempDir& dir, const std::string& args) {
  // The shell's ulimit counts in KiB, and the limit carries over to the program it turns into.
  // `&&` keeps kiv from running with a larger stack if the limit cannot be set. `args` is split at
  // spaces by the shell.
  e2e::Command command{
      .program = "/bin/sh",
      .args = {"-c", "ulimit -s 1024 && exec " + std::string(KIV_BINARY) + " " + args},
      .env = e2e::minimal_env(),
      .cwd = dir.path()};
  command.stdin_null = true;
  return command;
}

TEST(DeepTrees, ListCompletelyOnASmallStack) {
  // One MiB shared among 3000 levels leaves about 349 bytes for each, too little for a walk or a
  // drawing that calls itself once per level with an ordinary frame.
  constexpr int kLevels = 3000;
  e2e::TempDir dir;
  build_deep_tree(dir, kLevels);

  // The listing of "." comes first and has no header, as it is the only argument. After it each
  // turn adds one directory: a blank line, its path and its single entry, which is "d" until the
  // last level holds "end".
  std::string recursive = "d\n";
  std::string path = ".";
  for (int level = 1; level <= kLevels; ++level) {
    path += "/d";
    recursive += "\n" + path + ":\n" + (level == kLevels ? "end" : "d") + "\n";
  }
  // Checks that the test does what it is for. The path has 1 + 2 * 3000 = 6001 characters, beyond
  // the 4096 of PATH_MAX on Linux, so with fewer levels the listing might pass by using whole
  // paths.
  ASSERT_LT(static_cast<std::size_t>(PATH_MAX), path.size());
  EXPECT_TRUE(e2e::Matches(e2e::run(kiv_on_small_stack(dir, "-R")), {.out = recursive}));

  // The argument "d" is the root of the tree and the first directory of the chain, so the loop
  // adds the other 2999 and then "end" at the last level.
  std::string tree = "d\n";
  std::string indent;
  for (int level = 1; level <= kLevels; ++level) {
    tree += indent + "└── " + (level == kLevels ? "end" : "d") + "\n";
    // Each entry is the last of its directory, so the levels below it are indented by three spaces
    // with no bar. The last line starts with 2999 * 3 = 8997 spaces.
    indent += "   ";
  }
  EXPECT_TRUE(e2e::Matches(e2e::run(kiv_on_small_stack(dir, "-T d")), {.out = tree}));
}

}  // namespace
