// The details table: column order and headers, widths and alignment, row lines with padding
// and tree glyphs, and the git hooks.
#include "output/table.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "output/testing.h"
#include "text/sgr.h"
#include "text/testing.h"

namespace kiv::output {
namespace {

using Kind = TableColumn::Kind;
using options::TableOptions;
using testing::test_environment;
using testing::text_of;

// A fresh `Columns` has permissions, size, user and the modified time switched on, so resetting it
// is not enough: each of these is cleared by hand. A column that becomes a default must be cleared
// here too, or the tests that switch on single columns get one more than they expect.
TableOptions all_off() {
  TableOptions options;
  options.columns = options::Columns{};
  options.columns.time_types = options::TimeTypes{false, false, false, false};
  options.columns.permissions = false;
  options.columns.filesize = false;
  options.columns.user = false;
  return options;
}

std::vector<std::string> headers(const Table& table) {
  std::vector<std::string> out;
  for (const StyledCell& cell : table_header_row(table))
    out.push_back(text_of(cell));
  return out;
}

// The texts show which hook was called and with what: "dM" or "-N" tells whether the query was for
// a directory, and "asked" or "not" tells a `Repo` cell from a `RepoNoStatus` cell, whose headers
// are the same.
GitColumns git_hooks() {
  return {[](const GitQuery& q) { return cell_from_string({}, q.is_directory ? "dM" : "-N"); },
          [](const GitQuery&, bool ask) { return cell_from_str({}, ask ? "asked" : "not"); }};
}

TEST(NewTable, EveryColumnInItsFixedOrder) {
  const theme::Theme theme = testing::distinct_theme();
  TableOptions options;
  options::Columns& c = options.columns;
  // Positional: the four time switches, then the twelve other columns, which makes the 16 columns
  // expected below. A member added to `Columns` or moved within it changes what each position
  // means, here and in `EachColumnReadsItsOwnValue`.
  c = {{true, true, true, true},
       true,
       true,
       true,
       true,
       true,
       true,
       true,
       true,
       true,
       true,
       true,
       true};
  const Table table = new_table(options, theme, git_hooks(), test_environment());
  // Created comes before accessed here, although `TimeType` declares them the other way round.
  EXPECT_EQ((std::vector<std::string>{"inode", "Octal", "Permissions", "Links", "Size", "Blocksize",
                                      "User", "Group", "Security Context", "Date Modified",
                                      "Date Changed", "Date Created", "Date Accessed", "Git",
                                      "Repo", "Repo"}),
            headers(table));
  EXPECT_EQ(TableColumn::timestamp(TimeType::Created), table.columns[11]);
  // The last two headers are both "Repo", so only the kind proves that the variant without status
  // comes last.
  EXPECT_EQ(TableColumn{Kind::RepoNoStatus}, table.columns[15]);
  // Making a table measures nothing, not even the headers: a header counts towards the widths only
  // once its cells go through `widen_columns`.
  EXPECT_EQ(std::vector<std::size_t>(16, 0), table.widths);
  // The theme gives each slot a colour of its own, so the colour of a header's first piece can be
  // traced back to the slot it came from.
  for (const StyledCell& cell : table_header_row(table))
    EXPECT_EQ("hd", testing::slot_name(cell.pieces().at(0).style()));

  // Without the git code's cells (no git cache) there is no git column; the repository
  // columns stay.
  const Table no_git = new_table(options, theme, {}, test_environment());
  EXPECT_EQ(15u, no_git.columns.size());
  EXPECT_EQ(std::count(no_git.columns.begin(), no_git.columns.end(), TableColumn{Kind::Git}), 0);
  // With `Git` gone, `Repo` moves up from index 14 to 13.
  EXPECT_EQ(TableColumn{Kind::Repo}, no_git.columns[13]);
}

TEST(NewTable, DefaultsAndSingleSwitches) {
  const theme::Theme theme = testing::distinct_theme();
  EXPECT_EQ((std::vector<std::string>{"Permissions", "Size", "User", "Date Modified"}),
            headers(new_table(TableOptions{}, theme, {}, test_environment())));
  EXPECT_TRUE(new_table(all_off(), theme, {}, test_environment()).columns.empty());

  TableOptions accessed = all_off();
  accessed.columns.time_types.accessed = true;
  accessed.columns.subdir_git_repos_no_stat = true;
  EXPECT_EQ((std::vector<std::string>{"Date Accessed", "Repo"}),
            headers(new_table(accessed, theme, {}, test_environment())));
}

TEST(IsRightAligned, NumbersAndGitToTheRight) {
  // Every kind is listed, so a new one needs a line here. `Octal` stays on the left although its
  // values are digits. The message on failure is the header, which cannot tell `Repo` from
  // `RepoNoStatus`.
  const std::pair<TableColumn, bool> cases[] = {
      {{Kind::Permissions}, false},
      {{Kind::Size}, true},
      {{Kind::Timestamp}, false},
      {{Kind::Blocksize}, true},
      {{Kind::User}, false},
      {{Kind::Group}, false},
      {{Kind::Links}, true},
      {{Kind::Inode}, true},
      {{Kind::Git}, true},
      {{Kind::Repo}, false},
      {{Kind::RepoNoStatus}, false},
      {{Kind::Octal}, false},
      {{Kind::SecurityContext}, false},
  };
  for (const auto& [column, right] : cases)
    EXPECT_EQ(right, is_right_aligned(column)) << column_header(column);
}

TEST(WidenColumns, KeepsTheWidestAsFarAsBothGo) {
  std::vector<std::size_t> widths = {0, 5, 2};
  // Two cells against three widths: "abc" raises 0 to 3, "x" does not lower 5, and the third width
  // has no cell and stays 2.
  widen_columns(widths, std::vector<StyledCell>{cell_from_str({}, "abc"), cell_from_str({}, "x")});
  EXPECT_EQ((std::vector<std::size_t>{3, 5, 2}), widths);
  // Now there are more cells than widths: the fourth is dropped and adds no column. The third cell
  // has two characters that take two terminal columns each, so it raises 2 to 4: neither bytes nor
  // characters are what is counted.
  widen_columns(widths, std::vector<StyledCell>{cell_from_str({}, "a"), cell_from_str({}, "123456"),
                                                cell_from_str({}, "\u4e2d\u6587"),
                                                cell_from_str({}, "ignored")});
  EXPECT_EQ((std::vector<std::size_t>{3, 6, 4}), widths);
}

// The lines as the view will write them, without their styles, each followed by its width.
std::string render_all(RowIterator lines) {
  std::string out;
  // One line serves all rows, so `next` has to replace what the row before left in it rather than
  // append.
  TableLine line;
  while (lines.next(line)) {
    out += testing::without_sgr(line.text);
    out += "|" + std::to_string(line.width) + "\n";
  }
  return out;
}

// `row` dies when this returns, which works because a `DetailsRow` keeps its cells as written
// bytes and not the pointer. An empty `cells` still passes a row, one with no cells in it, unlike
// the null of `bare_row`.
DetailsRow file_row(std::string name, std::vector<std::string> cells, std::size_t depth = 0,
                    bool last = false) {
  TableRow row;
  for (std::string& cell : cells)
    row.push_back(cell_from_string({}, std::move(cell)));
  return {cell_from_string({}, std::move(name)), &row, depth, last};
}

// The null pointer makes a row without cells, such as an error or an attribute shown below its
// file.
DetailsRow bare_row(std::string text, std::size_t depth, bool last) {
  return {cell_from_string({}, std::move(text)), nullptr, depth, last};
}

TEST(RowIterator, PadsLeftAndRightAlignedColumnsAndStartsBareRowsWhereNamesStart) {
  const theme::Theme theme = testing::distinct_theme();
  TableOptions options = all_off();
  options.columns.permissions = true;  // left, widths 10
  options.columns.filesize = true;     // right
  options.columns.user = true;         // left
  Table table = new_table(options, theme, {}, test_environment());
  std::vector<DetailsRow> rows;
  // The header is an ordinary first row here, and it is "Permissions" that makes the first column
  // 11 wide instead of 10.
  rows.push_back(file_row("Name", {"Permissions", "Size", "User"}));
  rows.push_back(file_row("a", {".rw-r--r--", "1.5k", "me"}));
  rows.push_back(file_row("dir", {"drwxr-xr-x", "-", "someone"}, 0, false));
  rows.push_back(bare_row("<an error>", 1, false));
  rows.push_back(file_row("inner", {"drwxr-xr-x", "12", "x"}, 1, true));
  rows.push_back(file_row("z", {".rw-r--r--", "999k", "me"}, 0, true));
  for (const DetailsRow& row : rows)
    widen_columns(table.widths, row);
  // "Permissions", "Size" and "someone" set the widths. With three separators the names start
  // after 11 + 4 + 7 + 3 = 25 columns, so "Name" ends at 29, and the error row, one level down, at
  // 25 + 4 + 1 + 10 = 40.
  EXPECT_EQ((std::vector<std::size_t>{11, 4, 7}), table.widths);

  // Every cell, the last included, is followed by one space; glyphs count 4 columns.
  EXPECT_EQ(
      "Permissions Size User    Name|29\n"
      ".rw-r--r--  1.5k me      a|26\n"
      "drwxr-xr-x     - someone dir|28\n"
      "                         ├── <an error>|40\n"
      "drwxr-xr-x    12 x       └── inner|35\n"
      ".rw-r--r--  999k me      z|26\n",
      render_all(row_iterator(theme, table, std::move(rows))));
}

TEST(RowIterator, ABareRowStartsAfterAllWidthsAndSeparators) {
  const theme::Theme theme = testing::distinct_theme();
  TableOptions options = all_off();
  options.columns.inode = true;
  options.columns.links = true;
  options.columns.user = true;
  Table table = new_table(options, theme, {}, test_environment());
  // Set by hand, since the only row has no cells to measure: 10 + 4 + 12 and three separators give
  // the 29 blanks before the name.
  table.widths = {10, 4, 12};
  std::vector<DetailsRow> rows;
  rows.push_back(bare_row("x", 0, false));
  EXPECT_EQ(std::string(29, ' ') + "x|30\n",
            render_all(row_iterator(theme, table, std::move(rows))));
}

TEST(RowIterator, WithoutColumnsRowsAreGlyphsAndNames) {
  const theme::Theme theme = testing::distinct_theme();
  const Table table = new_table(all_off(), theme, {}, test_environment());
  // The tree of lib/util/str.c, lib/x.c and main.c.
  const auto tree = [] {
    // Built anew for each call, because an iterator takes its rows over and drops them as it goes.
    std::vector<DetailsRow> rows;
    rows.push_back(file_row("lib", {}, 0, false));
    rows.push_back(file_row("util", {}, 1, false));
    rows.push_back(file_row("str.c", {}, 2, true));
    // Three levels down: `util` has a sibling still to come, so its level shows a bar, while
    // `str.c` is the last of its directory, so its level is blank.
    rows.push_back(bare_row("user.xdg=\"1\"", 3, true));
    rows.push_back(file_row("x.c", {}, 1, true));
    rows.push_back(file_row("main.c", {}, 0, true));
    return rows;
  };
  // A width is 4 per level, 1 for the space and then the name: `str.c` at depth 2 gives 8 + 1 + 5
  // = 14. A table without columns must add nothing, so both constructors have to give these same
  // lines.
  const std::string expected =
      "lib|3\n"
      "├── util|9\n"
      "│  └── str.c|14\n"
      "│     └── user.xdg=\"1\"|25\n"
      "└── x.c|8\n"
      "main.c|6\n";
  EXPECT_EQ(expected, render_all(row_iterator(theme, table, tree())));
  EXPECT_EQ(expected, render_all(RowIterator(theme, tree())));
}

TEST(RowIterator, GlyphsAreInThePunctuationStyleAndSpacesPlain) {
  theme::Theme theme;
  theme.styles.xx = text::TextStyle{.foreground = text::ColourKind::BrightBlack, .bold = true};
  TableOptions options = all_off();
  options.columns.filesize = true;
  Table table = new_table(options, theme, {}, test_environment());
  // Wider than the value, so that the right-aligned "1" gets two plain blanks in front of it.
  table.widths = {3};
  std::vector<DetailsRow> rows;
  rows.push_back(file_row("top", {"1"}, 0, false));
  rows.push_back(file_row("f", {"1"}, 1, true));
  RowIterator lines = row_iterator(theme, table, std::move(rows));
  TableLine line;
  ASSERT_TRUE(lines.next(line));
  ASSERT_TRUE(lines.next(line));
  // The reset stands directly after the glyphs, so the space before the name is already plain.
  EXPECT_EQ("  1 \x1b[1;90m└──\x1b[0m f", line.text);
  EXPECT_FALSE(lines.next(line));
}

// A row keeps its cells as written bytes: its lines are those of writing all of a line's
// pieces at once, whatever styles meet at the cells' edges.
TEST(RowIterator, WrittenCellsGiveTheBytesOfTheWholeLine) {
  const theme::Theme theme = testing::distinct_theme();
  TableOptions options = all_off();
  options.columns.permissions = true;
  options.columns.filesize = true;
  Table table = new_table(options, theme, {}, test_environment());
  const text::TextStyle bold{.bold = true};
  const text::TextStyle red{.foreground = text::ColourKind::Red};
  const auto cell = [](std::vector<text::StyledText> pieces) {
    return cell_from_pieces(std::move(pieces));
  };
  // The first cell ends in red and the second starts plain and ends in bold, so styles change
  // right where padding and separators are put in.
  const TableRow cells = {cell({{bold, "d"}, {text::TextStyle{}, "r"}, {red, "w"}}),
                          cell({{text::TextStyle{}, "1"}, {bold, "k"}})};
  // The leading sequence takes no terminal column: the name's width is 4 + 4 + 1 = 9.
  const StyledCell name = cell({text::StyledText::sequence("\x1b]8;;x\x1b\\"),
                                {red, "name"},
                                {text::TextStyle{}, " -> "},
                                {bold, "t"}});
  std::vector<DetailsRow> rows;
  rows.emplace_back(name, &cells, 0, false);
  rows.emplace_back(name, &cells, 1, true);
  for (const DetailsRow& row : rows)
    widen_columns(table.widths, row);
  // One more than fits would not do as well: raised from 2 to 4, the right-aligned column gets two
  // blanks of padding, which run together with the separator of the column before.
  table.widths[1] = 4;

  std::vector<text::StyledText> first;
  for (const StyledCell* part : {&cells[0], &cells[1], &name})
    first.insert(first.end(), part->pieces().begin(), part->pieces().end());
  // Index 3 is just past the three pieces of the first cell. The three blanks are its separator
  // and the two of padding before "1k". Once they are in, the second cell ends at index 5, so its
  // separator goes in at 6 and the name starts at 7.
  first.insert(first.begin() + 3, text::StyledText(text::TextStyle{}, "   "));
  first.insert(first.begin() + 6, text::StyledText(text::TextStyle{}, " "));
  std::vector<text::StyledText> second = first;
  // The second row differs only by the glyphs and one space between the last separator and the
  // name.
  second.insert(second.begin() + 7, text::StyledText::borrowed(theme.styles.xx, "└──"));
  second.insert(second.begin() + 8, text::StyledText(text::TextStyle{}, " "));

  RowIterator lines = row_iterator(theme, table, std::move(rows));
  TableLine line;
  ASSERT_TRUE(lines.next(line));
  EXPECT_EQ(text::styled_texts_to_string(first), line.text);
  // The cells (3 and 2) with their padding and separators (4), then the name (9).
  EXPECT_EQ(18u, line.width);
  ASSERT_TRUE(lines.next(line));
  EXPECT_EQ(text::styled_texts_to_string(second), line.text);
  // The glyphs count as 4 although three characters are written, and the space adds 1.
  EXPECT_EQ(18u + 4 + 1, line.width);
}

TEST(TableRowCells, OneCellPerColumnWithGitHooks) {
  const theme::Theme theme = testing::distinct_theme();
  TableOptions options = all_off();
  options.columns.git = true;
  options.columns.subdir_git_repos = true;
  options.columns.subdir_git_repos_no_stat = true;
  options.columns.inode = true;
  const Table table = new_table(options, theme, git_hooks(), test_environment());
  FileFacts dir;
  // The type bits alone make the query one for a directory; without them the status hook would
  // answer "-N".
  dir.own_type = static_cast<std::uint32_t>(fs::FileKind::Directory);
  dir.inode = 42;
  std::vector<std::string> texts;
  for (const StyledCell& cell : table_row_cells(table, dir, false))
    texts.push_back(text_of(cell));
  EXPECT_EQ((std::vector<std::string>{"42", "dM", "asked", "not"}), texts);

  // Without the git code's repository cells, the cell of a directory that is no repository.
  const Table plain = new_table(options, theme, {}, test_environment());
  const TableRow row = table_row_cells(plain, dir, false);
  // No status hook means no `Git` column, which leaves the inode and the two repository columns,
  // so index 1 is `Repo`.
  ASSERT_EQ(3u, row.size());
  EXPECT_EQ("- :plain -:plain", testing::describe(row[1]));
  EXPECT_EQ(3u, row[1].width());
}

TEST(TableRowCells, EachColumnReadsItsOwnValue) {
  // Timestamps are shown in local time, so the zone is fixed before any cell is made; otherwise
  // the expected midnights would depend on the machine.
  const testing::ScopedEnv zone{{"TZ", "UTC0"}};
  const theme::Theme theme = testing::distinct_theme();
  TableOptions options;
  options.time_format = options::TimeFormat::LongISO;
  options.size_format = options::SizeFormat::JustBytes;
  options.user_format = options::UserFormat::Numeric;
  // The three switches left off are those of the git columns, which leaves 13 cells.
  options.columns = {{true, true, true, true},
                     true,
                     true,
                     true,
                     true,
                     false,
                     false,
                     false,
                     true,
                     true,
                     true,
                     true,
                     true};
  const Table table = new_table(options, theme, {}, test_environment());
  const auto day = [](int d) {
    return fs::FileTime{std::chrono::sys_days(std::chrono::year(2020) / 1 / d), 0};
  };
  FileFacts file;
  // Each field gets a value of its own, so that a column reading the wrong one shows up in the
  // texts.
  file.own_type = static_cast<std::uint32_t>(fs::FileKind::Regular);
  file.permissions = fs::PermissionFlags::of_mode(0640);
  file.size = fs::FileSize::of_bytes(12345);
  // Blocks are of 512 bytes: 3 × 512 = 1,536.
  file.blocks = 3;
  file.uid = 501;
  file.gid = 20;
  file.links = 2;
  file.inode = 77;
  file.modified = day(1);
  file.changed = day(2);
  file.accessed = day(3);
  // A time the file does not have is shown as "-".
  file.created = std::nullopt;
  file.security_context = "u:r:t";
  std::vector<std::string> texts;
  for (const StyledCell& cell : table_row_cells(table, file, true))
    texts.push_back(text_of(cell));
  EXPECT_EQ((std::vector<std::string>{"77", "0640", ".rw-r-----@", "2", "12,345", "1,536", "501",
                                      "20", "u:r:t", "2020-01-01 00:00", "2020-01-02 00:00", "-",
                                      "2020-01-03 00:00"}),
            texts);
}

}  // namespace
}  // namespace kiv::output
