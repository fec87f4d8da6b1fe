// The details table: column order and headers, widths and alignment, row lines with padding
// and tree glyphs, and the git hooks.
#include "output/table.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "output/testing.h"
#include "text/sgr.h"
#include "text/testing.h"

namespace kiv::output {
namespace {

using Kind = TableColumn::Kind;
using options::TableOptions;
using testing::text_of;

// An environment of its own, so no test depends on the machine's users or locale.
const ListingEnvironment& test_environment() {
  static const ListingEnvironment environment(
      NumberSeparators{".", ","},
      UserDatabase{[](std::uint32_t) {
                     return std::optional<UserRecord>(UserRecord{"me", 7});
                   },
                   [](std::uint32_t) {
                     return std::optional<GroupRecord>(GroupRecord{"us", {}});
                   },
                   [] { return std::uint32_t{1}; }});
  return environment;
}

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

GitColumns git_hooks() {
  return {[](const GitQuery& q) { return cell_from_string({}, q.is_directory ? "dM" : "-N"); },
          [](const GitQuery&, bool ask) { return cell_from_str({}, ask ? "asked" : "not"); }};
}

TEST(NewTable, EveryColumnInItsFixedOrder) {
  const theme::Theme theme = testing::distinct_theme();
  TableOptions options;
  options::Columns& c = options.columns;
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
  EXPECT_EQ((std::vector<std::string>{"inode", "Octal", "Permissions", "Links", "Size", "Blocksize",
                                      "User", "Group", "Security Context", "Date Modified",
                                      "Date Changed", "Date Created", "Date Accessed", "Git",
                                      "Repo", "Repo"}),
            headers(table));
  EXPECT_EQ(TableColumn::timestamp(TimeType::Created), table.columns[11]);
  EXPECT_EQ(TableColumn{Kind::RepoNoStatus}, table.columns[15]);
  EXPECT_EQ(std::vector<std::size_t>(16, 0), table.widths);
  for (const StyledCell& cell : table_header_row(table))
    EXPECT_EQ("hd", testing::slot_name(cell.pieces().at(0).style()));

  // Without the git code's cells (no git cache) there is no git column; the repository
  // columns stay.
  const Table no_git = new_table(options, theme, {}, test_environment());
  EXPECT_EQ(15u, no_git.columns.size());
  EXPECT_EQ(std::count(no_git.columns.begin(), no_git.columns.end(), TableColumn{Kind::Git}), 0);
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
  widen_columns(widths, std::vector<StyledCell>{cell_from_str({}, "abc"), cell_from_str({}, "x")});
  EXPECT_EQ((std::vector<std::size_t>{3, 5, 2}), widths);
  widen_columns(widths, std::vector<StyledCell>{cell_from_str({}, "a"), cell_from_str({}, "123456"),
                                                cell_from_str({}, "\u4e2d\u6587"),
                                                cell_from_str({}, "ignored")});
  EXPECT_EQ((std::vector<std::size_t>{3, 6, 4}), widths);
}

// The lines as the view will write them, without their styles, each followed by its width.
std::string render_all(RowIterator lines) {
  std::string out;
  TableLine line;
  while (lines.next(line)) {
    out += testing::without_sgr(line.text);
    out += "|" + std::to_string(line.width) + "\n";
  }
  return out;
}

DetailsRow file_row(std::string name, std::vector<std::string> cells, std::size_t depth = 0,
                    bool last = false) {
  TableRow row;
  for (std::string& cell : cells)
    row.push_back(cell_from_string({}, std::move(cell)));
  return {cell_from_string({}, std::move(name)), &row, depth, last};
}

DetailsRow bare_row(std::string text, std::size_t depth, bool last) {
  return {cell_from_string({}, std::move(text)), nullptr, depth, last};
}

// Rows keep each cell's bytes and width whether the cell repeats the one before it in its
// column (and is then kept once for all of them) or not, made on several threads at once,
// copied, moved, and outliving the rows they were copied from.
TEST(DetailsRow, RepeatedCellsGiveTheirOwnBytes) {
  const std::string long_cell(300, 'x');
  const std::vector<std::vector<std::string>> columns = {
      {"drwxr-xr-x", "drwxr-xr-x", "drwxr-xr-x", "-rw-r--r--", "drwxr-xr-x", "drwxr-xr-x"},
      {"12 Jan 10:00", "12 Jan 10:00", "12 Jan 10:01", "12 Jan 10:01", "12 Jan 10:01", "9"},
      {"1", "1", "22", "22", long_cell, long_cell},
  };
  const std::size_t count = columns[0].size();
  const auto expected_cells = [&](std::size_t i) {
    std::vector<std::string> cells;
    for (const auto& column : columns)
      cells.push_back(column[i]);
    return cells;
  };
  const auto check = [&](const DetailsRow& row, std::size_t i, const std::string& name) {
    ASSERT_TRUE(row.has_cells());
    ASSERT_EQ(columns.size(), row.cell_count());
    const std::vector<std::string> cells = expected_cells(i);
    for (std::size_t c = 0; c < cells.size(); ++c) {
      EXPECT_EQ(cells[c], row.cell_bytes(c)) << "row " << i << ", cell " << c;
      EXPECT_EQ(cells[c].size(), row.cell_width(c)) << "row " << i << ", cell " << c;
    }
    EXPECT_EQ(name, row.name_bytes());
    EXPECT_EQ(name.size(), row.name_width());
  };

  constexpr std::size_t kThreads = 4;
  std::vector<std::vector<DetailsRow>> made(kThreads);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t round = 0; round < 50; ++round) {
        for (std::size_t i = 0; i < count; ++i)
          made[t].push_back(file_row("name" + std::to_string(i), expected_cells(i), 0, false));
      }
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  for (std::size_t t = 0; t < kThreads; ++t) {
    for (std::size_t k = 0; k < made[t].size(); ++k)
      check(made[t][k], k % count, "name" + std::to_string(k % count));
  }

  std::vector<DetailsRow> copies(made[0].begin(), made[0].begin() + count);
  DetailsRow moved = std::move(made[1][2]);
  made.clear();
  for (std::size_t i = 0; i < count; ++i)
    check(copies[i], i, "name" + std::to_string(i));
  check(moved, 2, "name2");

  // A row too long for narrow spans: a name of 70,000 columns after cells kept apart.
  const std::string huge(70000, 'n');
  const DetailsRow first = file_row("a", expected_cells(0));
  const DetailsRow wide = file_row(huge, expected_cells(1));
  check(first, 0, "a");
  check(wide, 1, huge);

  const DetailsRow empty;
  EXPECT_FALSE(empty.has_cells());
  EXPECT_EQ(0u, empty.cell_count());
  EXPECT_EQ("", empty.name_bytes());
  EXPECT_EQ(0u, empty.name_width());
}

TEST(RowIterator, PadsLeftAndRightAlignedColumnsAndStartsBareRowsWhereNamesStart) {
  const theme::Theme theme = testing::distinct_theme();
  TableOptions options = all_off();
  options.columns.permissions = true;  // left, widths 10
  options.columns.filesize = true;     // right
  options.columns.user = true;         // left
  Table table = new_table(options, theme, {}, test_environment());
  std::vector<DetailsRow> rows;
  rows.push_back(file_row("Name", {"Permissions", "Size", "User"}));
  rows.push_back(file_row("a", {".rw-r--r--", "1.5k", "me"}));
  rows.push_back(file_row("dir", {"drwxr-xr-x", "-", "someone"}, 0, false));
  rows.push_back(bare_row("<an error>", 1, false));
  rows.push_back(file_row("inner", {"drwxr-xr-x", "12", "x"}, 1, true));
  rows.push_back(file_row("z", {".rw-r--r--", "999k", "me"}, 0, true));
  for (const DetailsRow& row : rows)
    widen_columns(table.widths, row);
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
    std::vector<DetailsRow> rows;
    rows.push_back(file_row("lib", {}, 0, false));
    rows.push_back(file_row("util", {}, 1, false));
    rows.push_back(file_row("str.c", {}, 2, true));
    rows.push_back(bare_row("user.xdg=\"1\"", 3, true));
    rows.push_back(file_row("x.c", {}, 1, true));
    rows.push_back(file_row("main.c", {}, 0, true));
    return rows;
  };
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
  table.widths = {3};
  std::vector<DetailsRow> rows;
  rows.push_back(file_row("top", {"1"}, 0, false));
  rows.push_back(file_row("f", {"1"}, 1, true));
  RowIterator lines = row_iterator(theme, table, std::move(rows));
  TableLine line;
  ASSERT_TRUE(lines.next(line));
  ASSERT_TRUE(lines.next(line));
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
  const TableRow cells = {cell({{bold, "d"}, {text::TextStyle{}, "r"}, {red, "w"}}),
                          cell({{text::TextStyle{}, "1"}, {bold, "k"}})};
  const StyledCell name = cell({text::StyledText::sequence("\x1b]8;;x\x1b\\"),
                                {red, "name"},
                                {text::TextStyle{}, " -> "},
                                {bold, "t"}});
  std::vector<DetailsRow> rows;
  rows.emplace_back(name, &cells, 0, false);
  rows.emplace_back(name, &cells, 1, true);
  for (const DetailsRow& row : rows)
    widen_columns(table.widths, row);
  table.widths[1] = 4;

  std::vector<text::StyledText> first;
  for (const StyledCell* part : {&cells[0], &cells[1], &name})
    first.insert(first.end(), part->pieces().begin(), part->pieces().end());
  first.insert(first.begin() + 3, text::StyledText(text::TextStyle{}, "   "));
  first.insert(first.begin() + 6, text::StyledText(text::TextStyle{}, " "));
  std::vector<text::StyledText> second = first;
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
  dir.own_type = static_cast<std::uint32_t>(fs::FileKind::Directory);
  dir.inode = 42;
  std::vector<std::string> texts;
  for (const StyledCell& cell : table_row_cells(table, dir, false))
    texts.push_back(text_of(cell));
  EXPECT_EQ((std::vector<std::string>{"42", "dM", "asked", "not"}), texts);

  // Without the git code's repository cells, the cell of a directory that is no repository.
  const Table plain = new_table(options, theme, {}, test_environment());
  const TableRow row = table_row_cells(plain, dir, false);
  ASSERT_EQ(3u, row.size());
  EXPECT_EQ("- :plain -:plain", testing::describe(row[1]));
  EXPECT_EQ(3u, row[1].width());
}

TEST(TableRowCells, EachColumnReadsItsOwnValue) {
  const testing::ScopedEnv zone{{"TZ", "UTC0"}};
  const theme::Theme theme = testing::distinct_theme();
  TableOptions options;
  options.time_format = options::TimeFormat::LongISO;
  options.size_format = options::SizeFormat::JustBytes;
  options.user_format = options::UserFormat::Numeric;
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
  file.own_type = static_cast<std::uint32_t>(fs::FileKind::Regular);
  file.permissions = fs::PermissionFlags::of_mode(0640);
  file.size = fs::FileSize::of_bytes(12345);
  file.blocks = 3;
  file.uid = 501;
  file.gid = 20;
  file.links = 2;
  file.inode = 77;
  file.modified = day(1);
  file.changed = day(2);
  file.accessed = day(3);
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

// A file's row gives the cells `table_row_cells` makes, whichever cells its thread made
// before: for values that repeat and change from file to file, and for tables of other
// formats (and of the same number once their formats change) made from the same values.
TEST(FileRow, GivesTheCellsOfTheTableWhateverCameBefore) {
  const testing::ScopedEnv zone{{"TZ", "UTC0"}};
  const theme::Theme theme = testing::distinct_theme();
  TableOptions options;
  options.columns = {{true, true, true, true},
                     true,
                     true,
                     true,
                     true,
                     true,
                     false,
                     false,
                     true,
                     true,
                     true,
                     true,
                     true};
  const auto table_of = [&](options::TimeFormat time, options::SizeFormat size,
                            options::UserFormat user) {
    options.time_format = time;
    options.size_format = size;
    options.user_format = user;
    return new_table(options, theme, {}, test_environment());
  };
  std::vector<Table> tables = {table_of(
      options::TimeFormat::LongISO, options::SizeFormat::JustBytes, options::UserFormat::Numeric)};
  // The same number, formats changed after it was made.
  tables.push_back(tables[0]);
  tables.back().time_format = options::TimeFormat::ISOFormat;
  tables.back().size_format = options::SizeFormat::DecimalBytes;
  tables.push_back(table_of(options::TimeFormat::FullISO, options::SizeFormat::BinaryBytes,
                            options::UserFormat::Name));
  // One made by hand, numbered 0.
  tables.push_back(tables.back());
  tables.back().id = 0;

  const auto at = [](std::int64_t seconds, std::uint32_t nanoseconds) {
    return fs::FileTime{std::chrono::sys_seconds(std::chrono::seconds(seconds)), nanoseconds};
  };
  FileFacts base;
  base.own_type = static_cast<std::uint32_t>(fs::FileKind::Regular) | 0644;
  base.permissions = fs::PermissionFlags::of_mode(0644);
  base.size = fs::FileSize::of_bytes(2048);
  base.blocks = 8;
  base.uid = 501;
  base.gid = 20;
  base.links = 1;
  base.inode = 9;
  base.modified = at(1'600'000'000, 5);
  base.changed = base.modified;
  base.accessed = base.modified;
  base.created = base.modified;
  std::vector<std::pair<FileFacts, bool>> files(4, {base, false});
  files[1].second = true;  // the attribute marker
  files[2].first.permissions = fs::PermissionFlags::of_mode(04755);
  files[2].first.size = fs::FileSize::of_device(8, 1);
  files[2].first.uid = std::nullopt;
  files[2].first.links = 3;
  files[2].first.modified = at(1'600'000'000, 6);
  files[2].first.created = std::nullopt;
  files[3].first.own_type = static_cast<std::uint32_t>(fs::FileKind::Directory) | 0755;
  files[3].first.size = fs::FileSize::none();
  files[3].first.blocks = 9;
  files[3].first.gid = 21;
  files[3].first.modified = at(1'600'086'400, 6);

  const StyledCell name = cell_from_str({}, "n");
  // Each pair of a table and a file twice in a row, then the next: the tables changing
  // faster, then the files.
  for (const bool tables_first : {true, false}) {
    for (std::size_t k = 0; k < tables.size() * files.size() * 2; ++k) {
      const std::size_t fast = k / 2 % (tables_first ? tables.size() : files.size());
      const std::size_t slow = k / 2 / (tables_first ? tables.size() : files.size());
      const Table& table = tables[tables_first ? fast : slow];
      const auto& [file, marker] = files[tables_first ? slow : fast];
      const DetailsRow row = file_row(table, file, marker, name, 0);
      const TableRow cells = table_row_cells(table, file, marker);
      ASSERT_EQ(cells.size(), row.cell_count());
      for (std::size_t c = 0; c < cells.size(); ++c) {
        EXPECT_EQ(text::styled_texts_to_string(cells[c].pieces()), row.cell_bytes(c))
            << "step " << k << ", column " << c;
        EXPECT_EQ(cells[c].width(), row.cell_width(c)) << "step " << k << ", column " << c;
      }
      EXPECT_EQ("n", row.name_bytes());
    }
  }
}

}  // namespace
}  // namespace kiv::output
