// The grid of long tables: the files of one list dealt into N tables of the same columns, each
// with its own column widths and header, set side by side as the cells of a grid. Every
// candidate N is measured from the widths of the rows' cells alone; only the chosen grid is
// rendered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "fs/feature/git.h"
#include "fs/file.h"
#include "fs/workers.h"
#include "options/records.h"
#include "output/cell.h"
#include "output/grid.h"
#include "output/table.h"
#include "text/sink.h"
#include "theme/theme.h"

namespace kiv::output {

/// The rows of one list, before they are dealt into tables.
struct GridDetailsRows {
  /// The header row (the header cells and the "Name" cell) that starts every table; none
  /// without the header.
  std::optional<DetailsRow> header;
  /// One row per file, in the order they are dealt: the file's cells (`table_row_cells` of one
  /// template table) and its painted name, at depth 0.
  std::vector<DetailsRow> files;
  /// The columns each file's name is counted as in the layout (the grid's rule,
  /// `grid_cell_width`), one per file.
  std::vector<std::uint32_t> name_widths;
};

/// The rows of `files` (examined records), in the order given, on the workers: each file's
/// cells under `table` (with the attribute marker as the long view sets it, the git status
/// asked through `git_directory` when the files are the entries of that directory) and its
/// name painted as the grid paints it, without link target or mount details, counted by the
/// grid's rule; the header row first when `details.header` is on.
GridDetailsRows grid_details_rows(std::span<const fs::FileEntry> files, const Table& table,
                                  const options::DetailsOptions& details,
                                  const options::FileStyleOptions& style, const theme::Theme& theme,
                                  std::string_view host_name,
                                  const fs::feature::GitDirectoryLookup* git_directory,
                                  WorkerPool& pool);

/// A grid of tables that fits: how many tables, and the grid's lines and column widths.
struct GridOfTables {
  std::size_t tables = 1;
  GridLayout layout;
  bool operator==(const GridOfTables&) const = default;
};

/// Why the details view is shown instead of a grid of tables.
enum class GridDetailsFallback {
  TooManyTables,  ///< 99 tables still fit side by side, and the search gives up
  TooFewLines,    ///< the chosen grid has fewer lines than the minimum asked for
};

using GridDetailsChoice = std::variant<GridOfTables, GridDetailsFallback>;

/// The grid that `tables` tables make: file i goes to table i mod N across, to table
/// i div ceil(L / N) down; across, the grid's cells are the tables' rows line by line, down
/// table after table; K = ceil(cells / N) lines, and each column as wide as its widest cell,
/// a table's row being as wide as its table's columns (each widest cell of the table, header
/// included, and one space) and the name. Nothing is rendered.
GridLayout grid_of_tables_layout(const GridDetailsRows& rows, std::size_t column_count,
                                 std::size_t tables, GridDirection direction);

/// The columns a grid takes: its column widths and the four-space fillings between them.
std::size_t grid_of_tables_width(const GridLayout& layout);

/// The grid of tables for `rows` (of `column_count` table columns) in `console_width`: one
/// table for one file; otherwise 2, 3, ... tables until a grid is wider than the console,
/// when the one before is taken (one table however wide), or until there are as many tables
/// as files. 99 tables that still fit give up; so does a grid with fewer lines than
/// `threshold` asks for (the one-file grid excepted).
GridDetailsChoice choose_grid_of_tables(const GridDetailsRows& rows, std::size_t column_count,
                                        GridDirection direction, options::RowThreshold threshold,
                                        std::size_t console_width);

/// Writes the lines of the chosen grid, each ending with "\n": the rows dealt into
/// `chosen.tables` tables with the columns and formats of `columns` (its widths are not
/// used), each table's rows rendered with its own widths, then laid out as `chosen.layout`
/// says with four spaces between the columns. Lines are made as they are written: what waits
/// is one buffer, not the grid's text. Returns the first write error.
std::error_code render_grid_of_tables(const Table& columns, const GridDetailsRows& rows,
                                      const GridOfTables& chosen, GridDirection direction,
                                      text::TextSink& out);

}  // namespace kiv::output
