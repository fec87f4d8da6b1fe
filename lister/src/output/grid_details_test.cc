// The grid of long tables: the search over the number of tables at several widths, across and
// down, with headers and a minimum number of lines, its fall-backs, and the measuring without
// rendering checked against tables that are rendered.
#include "output/grid_details.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "output/testing.h"
#include "text/testing.h"

namespace kiv::output {
namespace {

using options::RowThreshold;

// One environment serves all tables of these tests. Its user and group lookups find nothing and
// its separators are fixed, so no expected text depends on the accounts or the locale of the
// machine. The class cannot be copied, hence the reference to a static.
const ListingEnvironment& test_environment() {
  static const ListingEnvironment environment(
      NumberSeparators{".", ","},
      UserDatabase{[](std::uint32_t) { return std::optional<UserRecord>(); },
                   [](std::uint32_t) { return std::optional<GroupRecord>(); },
                   [] { return std::uint32_t{0}; }});
  return environment;
}

// A table of two columns: sizes (aligned right) and users (aligned left).
Table size_and_user(const theme::Theme& theme) {
  options::TableOptions options;
  options.columns = options::Columns{};
  // Time types and permissions are cleared explicitly because the expected texts have only size
  // and user before the name, and a further column would shift every width worked out below.
  options.columns.time_types = options::TimeTypes{false, false, false, false};
  options.columns.permissions = false;
  options.columns.filesize = true;
  options.columns.user = true;
  return new_table(options, theme, {}, test_environment());
}

// One row as text. `cells` must hold the size and then the user, in the order of the table's
// columns.
struct File {
  std::string name;
  std::vector<std::string> cells;
};

DetailsRow row_of(const File& file) {
  TableRow cells;
  for (const std::string& cell : file.cells)
    cells.push_back(cell_from_string({}, cell));
  return DetailsRow(cell_from_string({}, file.name), &cells, 0, false);
}

// Builds the rows with their name widths in step: `name_widths[i]` belongs to `files[i]`. The
// header gets no entry there, so code that needs its width has to supply it.
GridDetailsRows rows_of(const std::vector<File>& files, bool header) {
  GridDetailsRows rows;
  if (header)
    rows.header = row_of({"Name", {"Size", "User"}});
  for (const File& file : files) {
    rows.files.push_back(row_of(file));
    // A byte count stands for the display width here, which holds only because the names in these
    // tests are ASCII.
    rows.name_widths.push_back(file.name.size());
  }
  return rows;
}

// Sizes, users and names vary in length from file to file, so a table's width depends on which
// files it is dealt, and a wrong dealing shows up in the widths.
const std::vector<File> kSeven = {
    {"a", {"1", "me"}},   {"bb", {"22", "you"}}, {"ccc", {"333", "me"}}, {"d", {"4", "root"}},
    {"ee", {"55", "me"}}, {"f", {"6", "me"}},    {"ggg", {"7777", "x"}},
};

// The threshold for cases about width alone: with it no expected result is "too few lines".
constexpr RowThreshold kAlways{};

RowThreshold minimum(std::size_t rows) {
  return {RowThreshold::MinimumRows, rows};
}

// What `render_grid_of_tables` writes.
std::string grid_text(const Table& table, const GridDetailsRows& rows, const GridOfTables& chosen,
                      GridDirection direction) {
  std::string text;
  text::StringSink sink(text);
  // The result is an error code, so false means that everything was written.
  EXPECT_FALSE(render_grid_of_tables(table, rows, chosen, direction, sink));
  return text;
}

// The chosen grid rendered, or the fall-back's name.
std::string shown(const std::vector<File>& files, bool header, GridDirection direction,
                  RowThreshold threshold, std::size_t width) {
  const theme::Theme theme;
  const Table table = size_and_user(theme);
  GridDetailsRows rows = rows_of(files, header);
  // The column count passed here is 2 and leaves out the name, matching the literal 2 that other
  // tests pass to the layout functions.
  const GridDetailsChoice choice =
      choose_grid_of_tables(rows, table.columns.size(), direction, threshold, width);
  // The choice holds either a fall-back or a grid. The names returned for fall-backs contain no
  // newline, while a rendered grid does, and the fall-back test tells them apart by that.
  if (const auto* fallback = std::get_if<GridDetailsFallback>(&choice))
    return *fallback == GridDetailsFallback::TooManyTables ? "too many tables" : "too few lines";
  return grid_text(table, rows, std::get<GridOfTables>(choice), direction);
}

// Tables stand 4 columns apart, and a grid exactly as wide as the console fits. Down with 2
// tables, the first takes 4 files and is 3+1+4+1+3 = 12 wide, the second takes 3 and is 4+1+2+1+3
// = 11, so 12+4+11 = 27 fits in 27 but not in 26. The dealing matters too: at 39, three tables fit
// down, but across they need 13+9+10 and two gaps, 40 in all, so two are shown.
TEST(GridOfTables, TakesTheMostTablesThatFit) {
  struct Case {
    const char* what;
    GridDirection direction;
    std::size_t width;
    std::string expected;
  };
  // Down, 2 tables are 27 columns wide, 3 are 39, 4 are 51, 5 are 55, 6 are 59, 7 are 81.
  const Case cases[] = {
      {"two tables too wide: one, never measured", GridDirection::Down, 26,
       "   1 me   a\n  22 you  bb\n 333 me   ccc\n   4 root d\n  55 me   ee\n   6 me   f\n"
       "7777 x    ggg\n"},
      {"two tables: each its own widths", GridDirection::Down, 27,
       "  1 me   a        55 me ee\n 22 you  bb        6 me f\n333 me   ccc    7777 x  ggg\n"
       "  4 root d      \n"},
      {"three tables exactly as wide as the console", GridDirection::Down, 39,
       "  1 me  a       4 root d     7777 x ggg\n 22 you bb     55 me   ee    \n"
       "333 me  ccc     6 me   f     \n"},
      {"five tables, the last of them empty", GridDirection::Down, 55,
       " 1 me  a     333 me   ccc    55 me ee    7777 x ggg    \n"
       "22 you bb      4 root d       6 me f     \n"},
      {"every file a table of its own", GridDirection::Down, 81,
       "1 me a    22 you bb    333 me ccc    4 root d    55 me ee    6 me f    7777 x ggg\n"},
      {"across, two tables", GridDirection::Across, 39,
       "   1 me a      22 you  bb\n 333 me ccc     4 root d\n  55 me ee      6 me   f\n"
       "7777 x  ggg    \n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, shown(kSeven, false, c.direction, kAlways, c.width)) << c.what;
}

// The header widens each column to at least 4, so both tables are 4+1+4+1+4 = 14 wide and two need
// 14+4+14 = 32, exactly the width given. A third would bring it to 50.
TEST(GridOfTables, StartsEveryTableWithItsHeader) {
  EXPECT_EQ(
      "Size User Name    Size User Name\n"
      "   1 me   a         55 me   ee\n"
      "  22 you  bb         6 me   f\n"
      " 333 me   ccc     7777 x    ggg\n"
      "   4 root d       \n",
      shown(kSeven, true, GridDirection::Down, kAlways, 32));
  EXPECT_EQ(
      "Size User Name    Size User Name\n"
      "   1 me   a         22 you  bb\n"
      " 333 me   ccc        4 root d\n"
      "  55 me   ee         6 me   f\n"
      "7777 x    ggg     \n",
      shown(kSeven, true, GridDirection::Across, kAlways, 32));
}

// Down, the grid's columns are cut by its number of lines, not by the tables: with headers,
// a column can end with the header of the next table.
TEST(GridOfTables, DownTheColumnsNeedNotBeTheTables) {
  // Five files over four tables are dealt two at a time, which leaves the last table with nothing
  // but its header.
  const std::vector<File> five(kSeven.begin(), kSeven.begin() + 5);
  const GridDetailsRows rows = rows_of(five, true);
  // Four tables of 2, 2, 1 and 0 files and a header each: 9 cells in 3 lines.
  const GridLayout layout = grid_of_tables_layout(rows, 2, 4, GridDirection::Down);
  EXPECT_EQ(3u, layout.lines);
  // The cells run header, a, bb, header, ccc, d, header, ee, header. Cut every 3 lines they fill
  // three columns, the third ending in the fourth table's header, and the fourth column stays
  // empty with width 0.
  EXPECT_EQ((std::vector<std::size_t>{14, 14, 14, 0}), layout.column_widths);
  // The empty fourth column still costs its gap: three gaps of 4 and three columns of 14 make 54.
  // The same gap shows as trailing spaces in the text below.
  EXPECT_EQ(3 * 4 + 42u, grid_of_tables_width(layout));
  const theme::Theme theme;
  EXPECT_EQ(
      "Size User Name    Size User Name    Size User Name    \n"
      "   1 me   a        333 me   ccc       55 me   ee      \n"
      "  22 you  bb         4 root d       Size User Name    \n",
      grid_text(size_and_user(theme), rows_of(five, true), {.tables = 4, .layout = layout},
                GridDirection::Down));
}

// A large grid goes out a buffer at a time, in order; a write that fails ends it there, and
// nothing after it is tried.
TEST(GridOfTables, ALargeGridIsWrittenABufferAtATime) {
  std::vector<File> files;
  for (int i = 0; i < 6000; ++i)
    files.push_back({"file" + std::to_string(i), {std::to_string(i * 7), i % 3 ? "me" : "you"}});
  const theme::Theme theme;
  const Table table = size_and_user(theme);
  const GridDetailsRows rows = rows_of(files, true);
  // The layout is built for 3 tables directly, without the search, so no console width plays a
  // part.
  const GridOfTables chosen{.tables = 3,
                            .layout = grid_of_tables_layout(rows, 2, 3, GridDirection::Down)};
  const std::string whole = grid_text(table, rows, chosen, GridDirection::Down);
  // 6000 files and 3 headers are 6003 cells, which 3 columns hold in 2001 lines.
  ASSERT_EQ(2001u, static_cast<std::size_t>(std::count(whole.begin(), whole.end(), '\n')));

  // With its default settings this sink accepts every write; it is used here to count them and to
  // collect the output.
  text::FailingSink all;
  ASSERT_FALSE(render_grid_of_tables(table, rows, chosen, GridDirection::Down, all));
  EXPECT_EQ(whole, all.out);
  EXPECT_LT(1u, all.writes);
  text::FailingSink failing;
  // Writes are numbered from 0: the first succeeds and the second fails. The count of 2 below
  // therefore shows that no third was tried.
  failing.fail_from = 1;
  EXPECT_EQ(std::make_error_code(std::errc::no_space_on_device),
            render_grid_of_tables(table, rows, chosen, GridDirection::Down, failing));
  EXPECT_EQ(2u, failing.writes);
  EXPECT_EQ(whole.substr(0, failing.out.size()), failing.out);
  // Without this, the prefix check above would also pass if nothing had been written before the
  // failure.
  EXPECT_LT(0u, failing.out.size());
}

TEST(GridOfTables, FallsBackToTheDetailsView) {
  struct Case {
    const char* what;
    bool header;
    RowThreshold threshold;
    std::size_t width;
    std::string expected;
  };
  // The thresholds sit on either side of the real line counts. At width 27 two tables give 4
  // lines; with headers at width 32 they give 4 files and a header, 5 lines; at width 26 the
  // single table has 7.
  const Case cases[] = {
      {"a grid of 4 lines, 4 asked for", false, minimum(4), 27, "kept"},
      {"a grid of 4 lines, 5 asked for", false, minimum(5), 27, "too few lines"},
      {"the header rows count as lines", true, minimum(5), 32, "kept"},
      {"the header rows count as lines, 6 asked for", true, minimum(6), 32, "too few lines"},
      {"one table has as many lines as rows", false, minimum(7), 26, "kept"},
      {"one table with too few lines", false, minimum(8), 26, "too few lines"},
  };
  for (const Case& c : cases) {
    std::string result = shown(kSeven, c.header, GridDirection::Down, c.threshold, c.width);
    // Only whether a grid came out matters here, so its text is reduced to one word.
    if (result.find('\n') != std::string::npos)
      result = "kept";
    EXPECT_EQ(c.expected, result) << c.what;
  }

  // 150 files that 99 tables still set side by side: the search gives up.
  const std::vector<File> many(150, File{"x", {"", ""}});
  // The gaps between 99 tables take 98 * 4 = 392 columns. A width of 1000 leaves 608 for these
  // narrow tables, enough in both directions, whereas 400 leaves only 8, so there the search meets
  // a grid that is too wide before it reaches 99.
  EXPECT_EQ("too many tables", shown(many, false, GridDirection::Down, kAlways, 1000));
  EXPECT_EQ("too many tables", shown(many, false, GridDirection::Across, kAlways, 1000));
  EXPECT_NE("too many tables", shown(many, false, GridDirection::Down, kAlways, 400))
      << "where fewer tables fit, the search ends earlier";
}

// Both limits are broken on purpose: the line is wider than a console of 1 or 0 columns, and one
// or two lines are fewer than the 10 asked for. The file is still shown as a table, not as a
// fall-back.
TEST(GridOfTables, OneFileIsOneTableWhateverTheWidthAndThreshold) {
  const std::vector<File> one = {{"only-file", {"1", "me"}}};
  EXPECT_EQ("1 me only-file\n", shown(one, false, GridDirection::Down, minimum(10), 1));
  EXPECT_EQ("Size User Name\n   1 me   only-file\n",
            shown(one, true, GridDirection::Across, minimum(10), 0));
}

TEST(GridOfTables, NamesTooLongForTwoTablesGiveOneHoweverWide) {
  const std::vector<File> long_names = {{std::string(100, 'a'), {"1", "me"}},
                                        {std::string(100, 'b'), {"2", "me"}}};
  // Each line is 5 + 100 = 105 columns, so even one table overflows the 80. One table is the least
  // the search can answer, and being too wide does not turn it into a fall-back.
  const std::string shown_text = shown(long_names, false, GridDirection::Down, kAlways, 80);
  EXPECT_EQ("1 me " + std::string(100, 'a') + "\n2 me " + std::string(100, 'b') + "\n", shown_text);
}

// The layout is measured from the widths of the rows' cells, with names counted as the caller
// says (wider than they show, with hyperlinks); it must be the layout of the tables as they are
// rendered, for any dealing.
TEST(GridOfTables, MeasuresWhatRenderingShows) {
  const theme::Theme theme;
  // The fixed seed makes a failing trial come up again on the next run.
  std::mt19937 random(20240102);
  // Gives a number from 0 to n - 1; `n` must be at least 1, since n - 1 would wrap around at 0.
  const auto below = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  for (int trial = 0; trial < 300; ++trial) {
    const std::size_t count = 1 + below(30);
    const bool header = below(2) == 1;
    const GridDirection direction = below(2) == 1 ? GridDirection::Across : GridDirection::Down;
    // Now and then a cell of about 255 columns or more, which the measure looks up in its row.
    const auto cell_length = [&] { return below(12) == 0 ? 250 + below(10) : below(6); };
    std::vector<File> files;
    for (std::size_t i = 0; i < count; ++i)
      files.push_back({std::string(1 + below(8), 'n'),
                       {std::string(cell_length(), '9'), std::string(cell_length(), 'u')}});
    GridDetailsRows rows = rows_of(files, header);
    // Up to 2 columns are added to each counted name width, so a measure that took the width of
    // the name's text instead would give a different layout.
    for (std::uint32_t& width : rows.name_widths)
      width += static_cast<std::uint32_t>(below(3));
    const Table table = size_and_user(theme);

    // Going two past the number of files covers dealings in which some tables get no file at all.
    for (std::size_t tables = 1; tables <= count + 2; ++tables) {
      // The tables made and rendered as they are shown, dealt as the view deals them.
      const std::size_t per_table = (count + tables - 1) / tables;
      std::vector<Table> made(tables, table);
      // `dealt[t][r]` and `names[t][r]` describe the same line of table `t`, header included, so
      // both are always appended to together.
      std::vector<std::vector<DetailsRow>> dealt(tables);
      std::vector<std::vector<std::size_t>> names(tables);
      for (std::size_t t = 0; t < tables; ++t) {
        if (header) {
          widen_columns(made[t].widths, *rows.header);
          dealt[t].push_back(*rows.header);
          // The width of "Name", which `name_widths` does not hold.
          names[t].push_back(4);
        }
      }
      for (std::size_t i = 0; i < count; ++i) {
        // Across deals the files in turn, down in runs. 5 files over 4 tables go down as 2, 2, 1
        // and 0. Rounding `per_table` up keeps the index below `tables`.
        const std::size_t t = direction == GridDirection::Across ? i % tables : i / per_table;
        widen_columns(made[t].widths, rows.files[i]);
        dealt[t].push_back(rows.files[i]);
        names[t].push_back(rows.name_widths[i]);
      }
      std::vector<std::vector<std::size_t>> widths(tables);
      // Rendering waits for a second loop because a table's column widths are final only once all
      // its rows have widened it.
      for (std::size_t t = 0; t < tables; ++t) {
        RowIterator lines = row_iterator(theme, made[t], dealt[t]);
        TableLine line;
        for (std::size_t r = 0; lines.next(line); ++r)
          widths[t].push_back(line.width - dealt[t][r].name_width() + names[t][r]);
      }
      // The line widths in the order in which the grid is filled: table after table going down,
      // line by line going across.
      std::vector<std::size_t> cells;
      if (direction == GridDirection::Down) {
        for (const auto& table_widths : widths)
          cells.insert(cells.end(), table_widths.begin(), table_widths.end());
      } else {
        // Files are dealt in turn starting with table 0, so no other table has more lines. Shorter
        // tables are skipped, which can only happen on the last line.
        for (std::size_t line = 0; line < widths[0].size(); ++line) {
          for (const auto& table_widths : widths) {
            if (line < table_widths.size())
              cells.push_back(table_widths[line]);
          }
        }
      }
      const std::size_t lines = (cells.size() + tables - 1) / tables;
      const GridLayout expected{lines, grid_column_widths(cells, lines, tables, direction)};
      const GridLayout measured = grid_of_tables_layout(rows, 2, tables, direction);
      // Stops the whole test at the first difference, since the rendering below relies on the
      // measured layout.
      ASSERT_EQ(expected, measured) << "trial " << trial << ", " << tables << " tables";

      const std::string text = grid_text(table, rows, {tables, measured}, direction);
      EXPECT_EQ(lines, static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
    }

    // The choice is the search over those layouts.
    const std::size_t width = 10 + below(120);
    const GridDetailsChoice choice = choose_grid_of_tables(rows, 2, direction, kAlways, width);
    if (const auto* chosen = std::get_if<GridOfTables>(&choice)) {
      EXPECT_EQ(grid_of_tables_layout(rows, 2, chosen->tables, direction), chosen->layout);
      // One table may be chosen although it is wider than the console, so the width is a promise
      // only from two tables on.
      if (chosen->tables > 1) {
        EXPECT_LE(grid_of_tables_width(chosen->layout), width);
      }
      // The grid with one table more must be too wide, or the search stopped early. With a table
      // for each file there is no larger number to try.
      if (chosen->tables < count) {
        EXPECT_GT(
            grid_of_tables_width(grid_of_tables_layout(rows, 2, chosen->tables + 1, direction)),
            width)
            << "trial " << trial;
      }
    }
  }
}

}  // namespace
}  // namespace kiv::output
