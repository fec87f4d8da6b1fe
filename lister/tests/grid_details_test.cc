// The grid of long tables as users run it: the files dealt into as many tables as fit the
// width, down or across, each table with its own widths and header, ZOL_GRID_ROWS, one file,
// and each way of falling back to the long table.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/e2e.h"
#include "kiv_cli.h"

namespace {

using kiv_test::Case;

// Seven files whose sizes are three times the length of their names, and a link.
void build_fruit(const e2e::TempDir& dir) {
  for (const std::string name : {"apple", "banana", "cherry", "date", "elder", "fig", "grape"})
    dir.write(name, std::string(name.size() * 3, 'x'));
}

// The size column and the names alone.
std::vector<std::string> sizes(std::vector<std::string> more) {
  std::vector<std::string> args = {"-lG", "--no-permissions", "--no-user", "--no-time"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST(GridOfTables, DealsTheFilesIntoAsManyTablesAsFit) {
  e2e::TempDir dir;
  build_fruit(dir);
  const std::string one_table =
      "15 apple\n18 banana\n18 cherry\n12 date\n15 elder\n 9 fig\n15 grape\n";
  kiv_test::expect_cases(
      dir,
      {
          {"two tables are too wide: one, however wide", sizes({"-w", "20"}), {.out = one_table}},
          {"two tables, down; the second has fewer lines",
           sizes({"-w", "30"}),
           {.out = "15 apple     15 elder\n18 banana     9 fig\n18 cherry    15 grape\n"
                   "12 date      \n"}},
          {"a grid exactly as wide as the console fits",
           sizes({"-w", "29"}),
           {.out = "15 apple     15 elder\n18 banana     9 fig\n18 cherry    15 grape\n"
                   "12 date      \n"}},
          {"three tables, each with its own widths",
           sizes({"-w", "40"}),
           {.out = "15 apple     12 date     15 grape\n18 banana    15 elder    \n"
                   "18 cherry     9 fig      \n"}},
          {"across",
           sizes({"-x", "-w", "40"}),
           {.out = "15 apple    18 banana    18 cherry\n12 date     15 elder      9 fig\n"
                   "15 grape    \n"}},
          {"as many tables as files",
           sizes({"-w", "200"}),
           {.out = "15 apple    18 banana    18 cherry    12 date    15 elder    9 fig    "
                   "15 grape\n"}},
          {"every table has its header, down",
           sizes({"-h", "-w", "40"}),
           {.out =
                "Size Name      Size Name     Size Name\n  15 apple       12 date       15 grape\n"
                "  18 banana      15 elder    \n  18 cherry       9 fig      \n"}},
          {"and across",
           sizes({"-hx", "-w", "40"}),
           {.out =
                "Size Name     Size Name      Size Name\n  15 apple      18 banana      18 cherry\n"
                "  12 date       15 elder        9 fig\n  15 grape    \n"}},
          {"one file: one table, whatever the width",
           sizes({"-w", "3", "fig"}),
           {.out = "9 fig\n"}},
          {"file arguments keep their order",
           sizes({"-w", "40", "grape", "apple", "fig"}),
           {.out = "15 grape    15 apple    9 fig\n"}},
          {"with no width known, the long table, sorted",
           sizes({"grape", "apple", "fig"}),
           {.out = "15 apple\n 9 fig\n15 grape\n"}},
      });
}

TEST(GridOfTables, FallsBackToTheLongTable) {
  e2e::TempDir dir;
  build_fruit(dir);
  dir.symlink("fig", "link");
  const std::string grid =
      "15 apple     12 date     15 grape\n18 banana    15 elder     9 link\n"
      "18 cherry     9 fig      \n";
  // A link's size is its target's.
  const std::string long_table =
      "15 apple\n18 banana\n18 cherry\n12 date\n15 elder\n 9 fig\n15 grape\n 9 link -> fig\n";
  const auto rows = [&](const std::string& minimum, std::vector<std::string> args,
                        const std::string& out) {
    const e2e::Result result =
        e2e::run(kiv_test::kiv_in(dir, std::move(args), {"ZOL_GRID_ROWS=" + minimum}));
    EXPECT_TRUE(e2e::Matches(result, {.out = out})) << "ZOL_GRID_ROWS=" << minimum;
  };
  // The link shows no target in the grid.
  rows("3", sizes({"-w", "40"}), grid);
  rows("4", sizes({"-w", "40"}), long_table);
  // The header rows count as lines.
  const std::string headed =
      "Size Name      Size Name     Size Name\n"
      "  15 apple       12 date       15 grape\n"
      "  18 banana      15 elder       9 link\n"
      "  18 cherry       9 fig      \n";
  rows("4", sizes({"-h", "-w", "40"}), headed);
  rows("5", sizes({"-h", "-w", "40"}),
       "Size Name\n  15 apple\n  18 banana\n  18 cherry\n"
       "  12 date\n  15 elder\n   9 fig\n  15 grape\n"
       "   9 link -> fig\n");
  // One file is one table, whatever the minimum.
  rows("99", sizes({"-w", "3", "fig"}), "9 fig\n");
}

TEST(GridOfTables, GivesUpBeyondNinetyNineTables) {
  e2e::TempDir dir;
  std::string long_table;
  std::vector<std::string> names;
  for (int i = 0; i < 150; ++i) {
    const std::string name = "f" + std::to_string(1000 + i);
    dir.write(name);
    names.push_back(name);
    long_table += "0 " + name + "\n";
  }
  kiv_test::expect_cases(dir, {
                                  {"150 files that fit in 99 tables: the long table",
                                   sizes({"-w", "2000"}),
                                   {.out = long_table}},
                              });
  const e2e::Result fewer = e2e::run(kiv_test::kiv_in(dir, sizes({"-w", "700"})));
  ASSERT_EQ(0, fewer.status);
  // A table is 7 columns wide, and 4 more for the filling: 64 fit in 700, in 3 lines.
  EXPECT_EQ(3, std::count(fewer.out.begin(), fewer.out.end(), '\n'));
}

}  // namespace
