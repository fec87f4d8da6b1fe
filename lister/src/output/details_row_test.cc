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

DetailsRow row_of(std::string name, std::vector<std::string> cells, std::size_t depth = 0,
                  bool last = false) {
  TableRow row;
  for (std::string& cell : cells)
    row.push_back(cell_from_string({}, std::move(cell)));
  return {cell_from_string({}, std::move(name)), &row, depth, last};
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
          made[t].push_back(row_of("name" + std::to_string(i), expected_cells(i), 0, false));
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
  const DetailsRow first = row_of("a", expected_cells(0));
  const DetailsRow wide = row_of(huge, expected_cells(1));
  check(first, 0, "a");
  check(wide, 1, huge);

  const DetailsRow empty;
  EXPECT_FALSE(empty.has_cells());
  EXPECT_EQ(0u, empty.cell_count());
  EXPECT_EQ("", empty.name_bytes());
  EXPECT_EQ(0u, empty.name_width());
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
