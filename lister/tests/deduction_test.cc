// What the deduction makes of flags and variables, as the debug log's options dump shows it.
#include <gtest/gtest.h>

#include <functional>

#include "kiv_cli.h"
#include "options/dump.h"
#include "options/records.h"

namespace {

using namespace kiv::options;  // NOLINT(google-build-using-namespace): records named in tables
using kiv_test::option_error;
using kiv_test::run_kiv;

// One run of the program and the options it should arrive at. The expectation is a function that
// edits a default ListingOptions, so a case names just the fields its flags change, and a change
// to another dumped field fails the case too.
struct DeductionCase {
  std::vector<std::string> args;
  std::vector<std::string> env;
  std::function<void(ListingOptions&)> expect;  ///< Changes from the defaults.
};

// Runs the program once per case and compares the options record from its debug log, as text, with
// dump_options of the expected value. The checks are EXPECT ones, so a failing case does not stop
// those after it, and the text in `where` tells which case it was.
void expect_options(const std::vector<DeductionCase>& cases) {
  for (const DeductionCase& c : cases) {
    std::vector<std::string> env = c.env;
    // The options record is read from the debug log, so logging is switched on here for every
    // case. It goes into a copy, and `where` prints the case's own variables without it.
    env.push_back("ZOL_DEBUG=1");
    const e2e::Result result = run_kiv(c.args, env);
    // A fresh value for each case, so that no change carries over from the case before.
    ListingOptions expected;
    c.expect(expected);
    const std::string where =
        ::testing::PrintToString(c.args) + " " + ::testing::PrintToString(c.env);
    EXPECT_EQ(result.status, 0) << where << "\n" << e2e::visible(result.err);
    // When the log holds no options record, the placeholder makes this an ordinary mismatch with a
    // readable text instead of a read of an empty optional.
    EXPECT_EQ(kiv_test::logged_options(result.err).value_or("(no options record)"),
              dump_options(expected))
        << where;
  }
}

// For cases whose flags cancel out, or whose variable is not consulted, so that even a malformed
// value must leave the options alone and the exit status 0.
const auto defaults = [](ListingOptions&) {};

// A filled `table` is what tells the long view from the plain tree, which the cases below write as
// DetailsOptions{} without one.
DetailsOptions long_details() {
  return DetailsOptions{.table = TableOptions{}};
}

// The long view with its default table, after `change`.
std::function<void(ListingOptions&)> long_view(std::function<void(TableOptions&)> change) {
  // `change` is captured by copy because the returned function is called later, from
  // expect_options, when the parameter is gone.
  return [change](ListingOptions& o) {
    DetailsOptions details = long_details();
    // The dereference relies on long_details() filling `table`.
    change(*details.table);
    o.view.mode = details;
  };
}

// Between -l and -1 the later flag wins, while -l and -T combine in either order. A view flag that
// overrides -T also drops the recursion that came with it: -l -T -G and -T -1 both leave
// dir_action at its default.
TEST(Deduction, ViewModes) {
  expect_options({
      {{}, {}, defaults},
      {{"-x"}, {}, [](auto& o) { o.view.mode = GridOptions{.across = true}; }},
      {{"-G", "-G"}, {}, defaults},
      {{"-1"}, {}, [](auto& o) { o.view.mode = LinesOptions{}; }},
      {{"-1", "-l"}, {}, [](auto& o) { o.view.mode = long_details(); }},
      {{"-l", "-1"}, {}, [](auto& o) { o.view.mode = LinesOptions{}; }},
      {{"-T"},
       {},
       [](auto& o) {
         // The tree needs both halves: a details view without a table, and a recursing directory
         // action marked as a tree.
         o.view.mode = DetailsOptions{};
         o.dir_action = {DirAction::Recurse, {.tree = true}};
       }},
      {{"-lT"},
       {},
       [](auto& o) {
         o.view.mode = long_details();
         o.dir_action = {DirAction::Recurse, {.tree = true}};
       }},
      {{"-Tl"},
       {},
       [](auto& o) {
         o.view.mode = long_details();
         o.dir_action = {DirAction::Recurse, {.tree = true}};
       }},
      {{"-l", "-T", "-G"},
       {},
       [](auto& o) { o.view.mode = GridDetailsOptions{.details = long_details()}; }},
      {{"-lGx"},
       {},
       [](auto& o) {
         // The grid's own settings and the table's sit side by side in this mode, so -x reaches
         // `grid.across` without disturbing the details.
         o.view.mode = GridDetailsOptions{.grid = {.across = true}, .details = long_details()};
       }},
      {{"-G", "-T"},
       {},
       [](auto& o) {
         o.view.mode = DetailsOptions{};
         o.dir_action = {DirAction::Recurse, {.tree = true}};
       }},
      {{"-T", "-1"}, {}, [](auto& o) { o.view.mode = LinesOptions{}; }},
      {{"-T", "-1", "-R"},
       {},
       [](auto& o) {
         // -1 has cancelled the tree, so the recursion here comes from -R alone and `tree` stays
         // unset.
         o.view.mode = LinesOptions{};
         o.dir_action = {DirAction::Recurse};
       }},
      {{"-T", "--extended", "-h", "-Z", "-M"},
       {},
       [](auto& o) {
         // Without a table, -h leaves the header at its default, and -Z sets just `secattr`, as
         // there is no column to switch on. Compare the -lh@ZM case in TableColumnsAndFormats.
         o.view.mode = DetailsOptions{.xattr = true, .secattr = true, .mounts = true};
         o.dir_action = {DirAction::Recurse, {.tree = true}};
       }},
  });
}

// ZOL_GRID_ROWS matters to the grid of tables alone. With -l by itself, or with no flags, the
// unparsable "abc" is not read and so raises no error.
TEST(Deduction, GridRowsVariable) {
  const auto grid_details = [](RowThreshold threshold) {
    return [threshold](ListingOptions& o) {
      o.view.mode = GridDetailsOptions{.details = long_details(), .row_threshold = threshold};
    };
  };
  // A leading plus is accepted, and "+0" gives a minimum of 0 rows, not the absence of a
  // threshold. A value that is not UTF-8, here the single byte 0xff, counts as no threshold
  // instead of an error.
  expect_options({
      {{"-lG"}, {"ZOL_GRID_ROWS=5"}, grid_details({RowThreshold::MinimumRows, 5})},
      {{"-lG"}, {"ZOL_GRID_ROWS=+0"}, grid_details({RowThreshold::MinimumRows, 0})},
      {{"-lG"}, {"ZOL_GRID_ROWS=\xff"}, grid_details({RowThreshold::AlwaysGrid})},
      {{"-l"}, {"ZOL_GRID_ROWS=abc"}, [](auto& o) { o.view.mode = long_details(); }},
      {{}, {"ZOL_GRID_ROWS=abc"}, defaults},
  });
}

// Zero means different things by source: --width 0 leaves the default width, while COLUMNS=0 sets
// a width of 0.
TEST(Deduction, WidthAndColumnsVariable) {
  const auto set = [](std::size_t columns) {
    return [columns](ListingOptions& o) { o.view.width = {WidthSetting::Set, columns}; };
  };
  // A width flag keeps COLUMNS from being parsed, even when the flag's value is 0, so "COLUMNS=x"
  // passes in those two cases. A COLUMNS that is not UTF-8 is treated as unset.
  expect_options({
      {{"--width", "0"}, {}, defaults},
      {{"--width=+80"}, {}, set(80)},
      {{"-w120"}, {}, set(120)},
      {{"-w", "100"}, {"COLUMNS=x"}, set(100)},
      {{"-w", "0"}, {"COLUMNS=x"}, defaults},
      {{}, {"COLUMNS=0"}, set(0)},
      {{}, {"COLUMNS=72"}, set(72)},
      {{}, {"COLUMNS=\xff"}, defaults},
  });
}

// Icon spacing is 1 unless ZOL_ICON_SPACING says otherwise, and the variable is read only when
// icons end up on. --no-icons wins in both orders, which is why the malformed "x" goes unnoticed
// beside it.
TEST(Deduction, FileStyleAndIconSpacing) {
  const auto icons = [](std::uint32_t spacing) {
    return [spacing](ListingOptions& o) {
      o.view.file_style.show_icons = {ShowIcons::On, spacing};
    };
  };
  // The value 256 checks that the spacing is not cut to one byte, which would turn it into 0.
  expect_options({
      {{"--icons"}, {}, icons(1)},
      {{"--icons"}, {"ZOL_ICON_SPACING=2"}, icons(2)},
      {{"--icons"}, {"ZOL_ICON_SPACING=0"}, icons(0)},
      {{"--icons"}, {"ZOL_ICON_SPACING=256"}, icons(256)},
      {{"--icons"}, {"ZOL_ICON_SPACING=\xff"}, icons(1)},
      {{"--icons", "--no-icons"}, {}, defaults},
      {{"--no-icons", "--icons"}, {"ZOL_ICON_SPACING=x"}, defaults},
      {{}, {"ZOL_ICON_SPACING=x"}, defaults},
      {{"-F", "--hyperlink", "-X"},
       {},
       [](auto& o) {
         o.view.file_style.classify = Classify::AddFileIndicators;
         o.view.file_style.embed_hyperlinks = EmbedHyperlinks::On;
         o.view.deref_links = true;
       }},
  });
}

// Asking for particular times replaces the default set, so -t acc shows accessed without modified,
// and -m has to be given with -u to show both. --no-time comes first of all: the bogus -t value
// beside it is not looked at.
TEST(Deduction, TableColumnsAndFormats) {
  const auto times = [](TimeTypes types) {
    return long_view([types](TableOptions& t) { t.columns.time_types = types; });
  };
  // The later of -b and -B decides the size format. --no-git switches off the --git column and the
  // --git-repos column alike.
  expect_options({
      {{"-l"}, {}, long_view([](auto&) {})},
      {{"-l", "-t", "acc"}, {}, times({.modified = false, .accessed = true})},
      {{"-l", "--time=ch"}, {}, times({.modified = false, .changed = true})},
      {{"-l", "-tmod"}, {}, times({.modified = true})},
      {{"-l", "-t", "created"}, {}, times({.modified = false, .created = true})},
      {{"-l", "--no-time", "-t", "bogus"}, {}, times({.modified = false})},
      {{"-l", "-m", "-u"}, {}, times({.modified = true, .accessed = true})},
      {{"-l", "--changed"}, {}, times({.modified = false, .changed = true})},
      {{"-l", "-U"}, {}, times({.modified = false, .created = true})},
      {{"-l", "-b", "-B"}, {}, long_view([](auto& t) { t.size_format = SizeFormat::JustBytes; })},
      {{"-l", "-B", "-b"}, {}, long_view([](auto& t) { t.size_format = SizeFormat::BinaryBytes; })},
      {{"-l", "--git", "--no-git"}, {}, long_view([](auto&) {})},
      {{"-l", "--git"}, {}, long_view([](auto& t) { t.columns.git = true; })},
      {{"-l", "--git-repos", "--no-git"}, {}, long_view([](auto&) {})},
      {{"-l", "--git-repos", "--git-repos-no-status"}, {}, long_view([](auto& t) {
         // When both repository flags are given, the column with the status wins and the other
         // field stays unset.
         t.columns.subdir_git_repos = true;
       })},
      {{"-l", "--git-repos-no-status"}, {}, long_view([](auto& t) {
         t.columns.subdir_git_repos_no_stat = true;
       })},
      {{"-lnSgiHoZ", "--no-permissions", "--no-filesize", "--no-user"},
       {},
       [](auto& o) {
         TableOptions table{.user_format = UserFormat::Numeric};
         // A reference into `table`, so the changes have to be made before `table` is copied into
         // the view below.
         Columns& c = table.columns;
         c.blocksize = c.group = c.inode = c.links = c.octal = c.security_context = true;
         c.permissions = c.filesize = c.user = false;
         // The context flag also asks the renderer for the security context.
         o.view.mode = DetailsOptions{.table = table, .secattr = true};
       }},
      {{"-lh@ZM"},
       {},
       [](auto& o) {
         // -Z has two effects here, the column in the table and `secattr` on the view, while -@
         // sets `xattr` alone.
         TableOptions table;
         table.columns.security_context = true;
         o.view.mode = DetailsOptions{
             .table = table, .header = true, .xattr = true, .secattr = true, .mounts = true};
       }},
  });
}

// The flag beats TIME_STYLE, which is then not parsed, and an empty TIME_STYLE means the default
// format. With no long view neither is checked, so a bogus style passes in both places.
TEST(Deduction, TimeStyleFlagAndVariable) {
  const auto style = [](TimeFormat format) {
    return long_view([format](TableOptions& t) { t.time_format = format; });
  };
  expect_options({
      {{"-l"}, {"TIME_STYLE=iso"}, style(TimeFormat::ISOFormat)},
      {{"-l"}, {"TIME_STYLE=long-iso"}, style(TimeFormat::LongISO)},
      {{"-l"}, {"TIME_STYLE="}, style(TimeFormat::DefaultFormat)},
      {{"-l", "--time-style=full-iso"}, {"TIME_STYLE=bogus"}, style(TimeFormat::FullISO)},
      {{"-l", "--time-style", "relative"}, {}, style(TimeFormat::Relative)},
      {{"-l", "--time-style", "default"}, {"TIME_STYLE=iso"}, style(TimeFormat::DefaultFormat)},
      {{}, {"TIME_STYLE=bogus"}, defaults},
      {{"--time-style=bogus"}, {}, defaults},
  });
}

// -R beats a later -d, and -T adds the tree to it. A depth is looked at only when directories are
// recursed into, so "-L x" without -R or -T is no error.
TEST(Deduction, DirectoryActions) {
  expect_options({
      {{"-d"}, {}, [](auto& o) { o.dir_action = {DirAction::AsFile}; }},
      {{"-R"}, {}, [](auto& o) { o.dir_action = {DirAction::Recurse}; }},
      {{"-R", "-d"}, {}, [](auto& o) { o.dir_action = {DirAction::Recurse}; }},
      {{"-R", "-T"},
       {},
       [](auto& o) {
         o.view.mode = DetailsOptions{};
         o.dir_action = {DirAction::Recurse, {.tree = true}};
       }},
      {{"-R", "-L", "0"},
       {},
       [](auto& o) {
         o.dir_action = {DirAction::Recurse, {.max_depth = 0}};
       }},
      {{"-TL+3"},
       {},
       [](auto& o) {
         // In the bundle "-TL+3", L takes the rest of the word as its value, and "+3" is read as
         // 3.
         o.view.mode = DetailsOptions{};
         o.dir_action = {DirAction::Recurse, {.tree = true, .max_depth = 3}};
       }},
      {{"-L", "2"}, {}, defaults},
      {{"-L", "x"}, {}, defaults},
  });
}

// A leading dot mixes hidden names in with the others, and a capital first letter picks the
// case-sensitive order. Of repeated sort flags the last one counts.
TEST(Deduction, SortFieldsAndAliases) {
  const auto sort = [](SortKey key) {
    return [key](ListingOptions& o) { o.filter.sort_field = key; };
  };
  // Sort keys written without this take the default letter case.
  const NameCase exact = NameCase::ABCabc;
  // "date" and "new" name one order, "age" and "old" the reverse one, so the two pairs must not be
  // swapped.
  expect_options({
      {{"-s", "name"}, {}, defaults},
      {{"-s", "filename"}, {}, defaults},
      {{"-s", "Name"}, {}, sort({SortKey::Name, exact})},
      {{"-sFilename"}, {}, sort({SortKey::Name, exact})},
      {{"--sort=.name"}, {}, sort({SortKey::NameMixHidden})},
      {{"--sort", ".Filename"}, {}, sort({SortKey::NameMixHidden, exact})},
      {{"-s", "filesize"}, {}, sort({SortKey::Size})},
      {{"-s", "ext"}, {}, sort({SortKey::Extension})},
      {{"-s", "Extension"}, {}, sort({SortKey::Extension, exact})},
      {{"-s", "date"}, {}, sort({SortKey::ModifiedDate})},
      {{"-snew"}, {}, sort({SortKey::ModifiedDate})},
      {{"-sold"}, {}, sort({SortKey::ModifiedAge})},
      {{"-s", "age"}, {}, sort({SortKey::ModifiedAge})},
      {{"-s", "ch"}, {}, sort({SortKey::ChangedDate})},
      {{"-s", "acc"}, {}, sort({SortKey::AccessedDate})},
      {{"-s", "cr"}, {}, sort({SortKey::CreatedDate})},
      {{"-s", "inode"}, {}, sort({SortKey::FileInode})},
      {{"-s", "type"}, {}, sort({SortKey::FileType})},
      {{"-s", "none"}, {}, sort({SortKey::Unsorted})},
      {{"-s", "size", "--sort", "none"}, {}, sort({SortKey::Unsorted})},
  });
}

TEST(Deduction, FilterSwitchesDotsAndIgnoreGlobs) {
  const auto dots = [](DotFilter filter) {
    return [filter](ListingOptions& o) { o.filter.dot_filter = filter; };
  };
  // Compiles the expected patterns with the glob type the options hold. The dereference requires
  // that each pattern given here compiles; a malformed one belongs in TheFirstErrorWins.
  const auto ignore = [](std::vector<std::string> patterns) {
    return [patterns](ListingOptions& o) {
      for (const std::string& p : patterns)
        o.filter.ignore_patterns.patterns.push_back(*kiv::text::Glob::compile(p));
    };
  };
  // Repeating -a, in its short or long form, adds the dot entries from the second time on, but -A
  // does not count towards that: -aA stays at Dotfiles. The -I value is split at each bar with
  // empty pieces kept, so "|" gives two empty patterns and "" gives one. A later -I replaces the
  // earlier one, so "a" is gone in the last case.
  expect_options({
      {{"-rD", "--group-directories-first", "--git-ignore"},
       {},
       [](auto& o) {
         o.filter.reverse = o.filter.only_dirs = o.filter.list_dirs_first = true;
         o.filter.git_ignore = GitIgnoreMode::CheckAndIgnore;
       }},
      {{"-a"}, {}, dots(DotFilter::Dotfiles)},
      {{"-A"}, {}, dots(DotFilter::Dotfiles)},
      {{"-aA"}, {}, dots(DotFilter::Dotfiles)},
      {{"-aa"}, {}, dots(DotFilter::DotfilesAndDots)},
      {{"-a", "--all", "-a"}, {}, dots(DotFilter::DotfilesAndDots)},
      {{"-I", "*.o|*.tmp"}, {}, ignore({"*.o", "*.tmp"})},
      {{"-I", ""}, {}, ignore({""})},
      {{"-I", "|"}, {}, ignore({"", ""})},
      {{"-I", "a", "--ignore-glob=b\t\"c\""}, {}, ignore({"b\t\"c\""})},
  });
}

// NO_COLOR counts as set even when empty, but an explicit colour flag beats it.
TEST(Deduction, ColourSettings) {
  const auto colours = [](UseColours use) {
    return [use](ListingOptions& o) { o.theme.use_colours = use; };
  };
  // With colours off the colour variables are not taken up, so `definitions` keeps its defaults
  // although LS_COLORS is set. An empty LS_COLORS with colours left to the default is recorded as
  // an empty string.
  expect_options({
      {{}, {"NO_COLOR="}, colours(UseColours::Never)},
      {{}, {"NO_COLOR=1", "LS_COLORS=di=34"}, colours(UseColours::Never)},
      {{"--color=always"}, {"NO_COLOR="}, colours(UseColours::Always)},
      {{"--colour=auto"}, {"NO_COLOR="}, colours(UseColours::Automatic)},
      {{"--color=automatic"}, {}, colours(UseColours::Automatic)},
      {{"--color=always", "--colour=never"}, {}, colours(UseColours::Never)},
      {{"--color=never"}, {"LS_COLORS=di=34", "ZOL_COLORS=reset"}, colours(UseColours::Never)},
      {{"--color-scale", "--colour-scale"},
       {},
       [](auto& o) { o.theme.colour_scale = ColourScale::Gradient; }},
      {{}, {"LS_COLORS="}, [](auto& o) { o.theme.definitions.ls = ""; }},
      {{"--color=always"},
       {"LS_COLORS=*.rs=31:di=1;34", "ZOL_COLORS=reset:\"a\"\t=\xff"},
       [](auto& o) {
         o.theme.use_colours = UseColours::Always;
         o.theme.definitions.ls = "*.rs=31:di=1;34";
         // The byte 0xff is not valid UTF-8 and becomes U+FFFD, which is EF BF BD in UTF-8. The
         // quotes and the tab come through unchanged.
         o.theme.definitions.zol = "reset:\"a\"\t=\xef\xbf\xbd";
       }},
  });
}

// Options are worked out in fixed steps, and the first one to fail gives the message. Moving a
// step, or a check within one, changes what users see and fails a case here.
TEST(Deduction, TheFirstErrorWins) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string error;
  };
  // Shared by the first two cases, which differ in where the bad width comes from: the flag or
  // COLUMNS.
  const std::string bad_time =
      "Option --time (-t) has no \"y\" setting (choices: modified, changed, accessed, created)";
  // Most cases hold two or more mistakes, and the expected text names the one met first. In the
  // strict case "-w x -l -l", the view step reads -l before the width is parsed, so the repeated
  // flag is reported and not the bad "x", although "x" stands earlier on the command line.
  const Case cases[] = {
      // The view step (with the table) before the width.
      {{"-l", "-t", "y", "--width", "x"}, {}, bad_time},
      {{"-l", "-t", "y"}, {"COLUMNS=x"}, bad_time},
      // Within the table: time style, then sizes, then time columns.
      {{"-l", "--time-style=x", "-t", "y"},
       {},
       "Option --time-style has no \"x\" setting (choices: default, long-iso, full-iso, iso, "
       "relative)"},
      {{"-l", "-t", "y", "-U"}, {}, "Option --created (-U) is useless given option --time (-t)"},
      // The width before the file style.
      {{"--icons", "-w", "x"},
       {"ZOL_ICON_SPACING=y"},
       "Value \"x\" not valid for option --width (-w): invalid digit found in string"},
      // The file style before the directory action.
      {{"--icons", "-R", "-L", "x"},
       {"ZOL_ICON_SPACING=y"},
       "Value \"y\" not valid for environment variable ZOL_ICON_SPACING: invalid digit found in "
       "string"},
      // The directory action before the filter.
      {{"-R", "-L", "x", "-s", "y"},
       {},
       "Value \"x\" not valid for option --level (-L): invalid digit found in string"},
      // Within the filter: sort field, dot filter, then globs.
      {{"-s", "y", "-aa", "-T", "-I", "["},
       {},
       "Option --sort (-s) has no \"y\" setting (choices: name, Name, size, extension, "
       "Extension, modified, changed, accessed, created, inode, type, none)"},
      {{"-aa", "-T", "-I", "["}, {}, "Option --tree is useless given --all --all"},
      // The filter before the colours.
      {{"-I", "[", "--color=y"},
       {},
       "Failed to parse glob pattern: Pattern syntax error near position 0: invalid range "
       "pattern"},
      {{"--color=y", "--color-scale", "--colour-scale"},
       {"ZOL_STRICT=1"},
       "Option --color has no \"y\" setting (choices: always, auto, never)"},
      // Strict repeats are met in the order of the steps that read the flags.
      {{"-w", "x", "-l", "-l"}, {"ZOL_STRICT=1"}, "Flag -l was given twice"},
      {{"-R", "-R", "--color", "a", "--color", "b"}, {"ZOL_STRICT=1"}, "Flag -R was given twice"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(e2e::Matches(run_kiv(c.args, c.env), option_error(c.error)))
        << ::testing::PrintToString(c.args);
  }
}

}  // namespace
