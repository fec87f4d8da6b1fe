// A row's buffer: each cell's bytes and width however the row was made and whatever came
// before it, and a file's row made from its values as the table makes its cells.
#include "output/details_row.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "output/table.h"
#include "output/testing.h"
#include "text/sgr.h"
#include "text/testing.h"

namespace kiv::output {
namespace {

using options::TableOptions;
using testing::test_environment;

using testing::new_test_environment;

// What the long view shows of a file: a few values of `base` changed.
struct Variation {
  mode_t mode = 0644;
  std::uint64_t bytes = 2048;
  std::uint32_t uid = 501;
  std::int64_t seconds = 1'600'000'000;
};

FileFacts facts_of(const Variation& v) {
  FileFacts file;
  file.own_type = static_cast<std::uint32_t>(fs::FileKind::Regular) | v.mode;
  file.permissions = fs::PermissionFlags::of_mode(v.mode);
  file.size = fs::FileSize::of_bytes(v.bytes);
  file.uid = v.uid;
  file.gid = 20;
  file.links = 1;
  file.modified = fs::FileTime{std::chrono::sys_seconds(std::chrono::seconds(v.seconds)), 0};
  return file;
}

// A table of a column of each kind that repeats, under `environment`.
Table repeating_table(const theme::Theme& theme, const ListingEnvironment& environment) {
  TableOptions options;  // permissions, size, user and modified
  options.columns.group = true;
  options.time_format = options::TimeFormat::LongISO;
  options.user_format = options::UserFormat::Numeric;
  return new_table(options, theme, {}, environment);
}

// Each cell of `row` as `table_row_cells` makes it for `file`, and the name.
void expect_cells_of(const Table& table, const FileFacts& file, const DetailsRow& row,
                     std::string_view name, const std::string& where) {
  const TableRow cells = table_row_cells(table, file, false);
  ASSERT_TRUE(row.has_cells()) << where;
  ASSERT_EQ(cells.size(), row.cell_count()) << where;
  for (std::size_t c = 0; c < cells.size(); ++c) {
    EXPECT_EQ(text::styled_texts_to_string(cells[c].pieces()),
              row.cell_bytes(c, table.shared_cells.get()))
        << where << ", cell " << c;
    EXPECT_EQ(cells[c].width(), row.cell_width(c)) << where << ", cell " << c;
  }
  EXPECT_EQ(name, row.name_bytes()) << where;
  EXPECT_EQ(name.size(), row.name_width()) << where;
}

// Rows keep each cell's bytes and width whether the cell repeats the one before it in its
// column (and is then kept once in the table's room) or not, made on several threads at
// once, copied, moved, and outliving the rows they were copied from.
TEST(FileRow, RepeatedCellsGiveTheirOwnBytes) {
  const theme::Theme theme = testing::distinct_theme();
  const auto environment = new_test_environment();
  const Table table = repeating_table(theme, *environment);
  // Runs of one file, and files that share some columns' values with the one before.
  const std::vector<FileFacts> files = {
      facts_of({}),
      facts_of({}),
      facts_of({.bytes = 9}),
      facts_of({.bytes = 9}),
      facts_of({.mode = 0755, .bytes = 9, .seconds = 1'700'000'000}),
      facts_of({.uid = 7, .seconds = 1'700'000'000}),
  };
  const std::size_t count = files.size();
  const auto name_of = [](std::size_t i) { return "name" + std::to_string(i); };

  constexpr std::size_t kThreads = 4;
  std::vector<std::vector<DetailsRow>> made(kThreads);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t round = 0; round < 50; ++round) {
        for (std::size_t i = 0; i < count; ++i)
          made[t].push_back(file_row(table, files[i], false, cell_from_string({}, name_of(i)), 0));
      }
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  for (std::size_t t = 0; t < kThreads; ++t) {
    for (std::size_t k = 0; k < made[t].size(); ++k) {
      expect_cells_of(table, files[k % count], made[t][k], name_of(k % count),
                      "thread " + std::to_string(t) + ", row " + std::to_string(k));
    }
  }
  // The repeats went to the table's room: what it keeps next comes after them.
  EXPECT_NE(0u, table.shared_cells->keep("next"));

  std::vector<DetailsRow> copies(made[0].begin(), made[0].begin() + count);
  DetailsRow moved = std::move(made[1][3]);
  made.clear();
  for (std::size_t i = 0; i < count; ++i)
    expect_cells_of(table, files[i], copies[i], name_of(i), "copy " + std::to_string(i));
  expect_cells_of(table, files[3], moved, name_of(3), "moved");

  // A row too long for narrow spans: a name of 70,000 columns after cells kept apart.
  const std::string huge(70000, 'n');
  const DetailsRow first = file_row(table, files[0], false, cell_from_string({}, "a"), 0);
  const DetailsRow wide = file_row(table, files[0], false, cell_from_string({}, huge), 0);
  expect_cells_of(table, files[0], first, "a", "first");
  expect_cells_of(table, files[0], wide, huge, "wide");

  const DetailsRow empty;
  EXPECT_FALSE(empty.has_cells());
  EXPECT_EQ(0u, empty.cell_count());
  EXPECT_EQ("", empty.name_bytes());
  EXPECT_EQ(0u, empty.name_width());
}

// The rows of a table point into its own room only, whatever rooms the same thread kept
// cells in for tables before it: one still in use, with other cells at the same places of
// its room, and ones gone, of this listing and of listings gone.
TEST(FileRow, RowsPointIntoTheirOwnTablesRoom) {
  const theme::Theme theme = testing::distinct_theme();
  const FileFacts file = facts_of({});
  const auto first = new_test_environment();
  const Table first_table = repeating_table(theme, *first);
  std::vector<DetailsRow> first_rows;
  for (int i = 0; i < 3; ++i)
    first_rows.push_back(file_row(first_table, file, false, cell_from_str({}, "f"), 0));

  for (int round = 0; round < 4; ++round) {
    const auto other = new_test_environment();
    const ListingEnvironment& environment = round % 2 ? *first : *other;
    const Table table = repeating_table(theme, environment);
    for (int i = 0; i < 8; ++i)
      (void)table.shared_cells->keep("a cell of another table");
    for (int i = 0; i < 3; ++i) {
      const DetailsRow row = file_row(table, file, false, cell_from_str({}, "f"), 0);
      expect_cells_of(table, file, row, "f", "round " + std::to_string(round));
    }
  }
  for (const DetailsRow& row : first_rows)
    expect_cells_of(first_table, file, row, "f", "first listing");
}

// The tables of listings one after the other, made from the same values, give each
// listing's own cells (here its users' names).
TEST(FileRow, TablesOfListingsOneAfterTheOtherMakeTheirOwnCells) {
  const theme::Theme theme = testing::distinct_theme();
  const auto named = [](std::string user) {
    return std::make_unique<const ListingEnvironment>(
        NumberSeparators{".", ","},
        UserDatabase{[user](std::uint32_t) {
                       return std::optional<UserRecord>(UserRecord{user, 7});
                     },
                     [](std::uint32_t) {
                       return std::optional<GroupRecord>(GroupRecord{"us", {}});
                     },
                     [] { return std::uint32_t{1}; }});
  };
  TableOptions options;
  options.columns.permissions = false;
  options.columns.filesize = false;
  options.columns.time_types.modified = false;
  const FileFacts file = facts_of({});
  for (const std::string user : {"ann", "bob", "cy"}) {
    const auto environment = named(user);
    const Table table = new_table(options, theme, {}, *environment);
    for (int i = 0; i < 2; ++i) {
      const DetailsRow row = file_row(table, file, false, cell_from_str({}, "f"), 0);
      ASSERT_EQ(1u, row.cell_count());
      EXPECT_EQ(user,
                testing::without_sgr(std::string(row.cell_bytes(0, table.shared_cells.get()))));
    }
  }
}

// A file's row gives the cells `table_row_cells` makes, whichever cells its thread made
// before: for values that repeat and change from file to file, and for tables of other
// formats (and of the same room once their formats change) made from the same values.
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
  // A copy, sharing the room, its formats changed after it was made.
  tables.push_back(tables[0]);
  tables.back().time_format = options::TimeFormat::ISOFormat;
  tables.back().size_format = options::SizeFormat::DecimalBytes;
  tables.push_back(table_of(options::TimeFormat::FullISO, options::SizeFormat::BinaryBytes,
                            options::UserFormat::Name));
  // One made by hand, without a room.
  tables.push_back(tables.back());
  tables.back().shared_cells = nullptr;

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
        EXPECT_EQ(text::styled_texts_to_string(cells[c].pieces()),
                  row.cell_bytes(c, table.shared_cells.get()))
            << "step " << k << ", column " << c;
        EXPECT_EQ(cells[c].width(), row.cell_width(c)) << "step " << k << ", column " << c;
      }
      EXPECT_EQ("n", row.name_bytes());
    }
  }
}

}  // namespace
}  // namespace kiv::output
