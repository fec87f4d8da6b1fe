// The grid of long tables: dealing, measuring, the search over the number of tables, and the
// rendering of the grid that is chosen.
#include "output/grid_details.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>
#include <string_view>
#include <utility>

#include "output/details.h"
#include "output/file_name.h"
#include "output/name_views.h"

namespace kiv::output {
namespace {

// The tables are set four columns apart.
constexpr std::size_t kFilling = 4;
// Beyond this many tables the search gives up: it bounds the cost of a list of tiny rows.
constexpr std::size_t kMostTables = 99;

std::size_t divide_up(std::size_t a, std::size_t b) {
  return a / b + (a % b != 0 ? 1 : 0);
}

// Which table each file goes to, and which file each table row holds.
class Dealing {
 public:
  Dealing(std::size_t files, std::size_t tables, GridDirection direction, bool header)
      : files_(files),
        tables_(tables),
        per_table_(divide_up(files, tables)),
        across_(direction == GridDirection::Across),
        header_rows_(header ? 1 : 0) {}

  // Calls `visit(file, table)` for every file in order: across, file i goes to table
  // i mod N; down, to table i div ceil(L / N), in runs of ceil(L / N) files. Without a
  // division per file, since the search deals every file once per candidate.
  template <typename Visit>
  void for_each_file(Visit visit) const {
    if (across_) {
      for (std::size_t file = 0, t = 0; file < files_; ++file) {
        visit(file, t);
        if (++t == tables_)
          t = 0;
      }
      return;
    }
    for (std::size_t t = 0, begin = 0; begin < files_; ++t, begin += per_table_) {
      for (std::size_t file = begin, end = std::min(files_, begin + per_table_); file < end; ++file)
        visit(file, t);
    }
  }

  // The rows of table `t`, its header included.
  std::size_t rows_in(std::size_t t) const {
    std::size_t files = 0;
    if (across_) {
      files = t < files_ ? divide_up(files_ - t, tables_) : 0;
    } else {
      const std::size_t begin = t * per_table_;
      files = begin < files_ ? std::min(per_table_, files_ - begin) : 0;
    }
    return header_rows_ + files;
  }

  bool is_header(std::size_t row) const { return row < header_rows_; }

  // The file in row `row` (not the header's) of table `t`.
  std::size_t file_at(std::size_t t, std::size_t row) const {
    const std::size_t nth = row - header_rows_;
    return across_ ? t + nth * tables_ : t * per_table_ + nth;
  }

  // Calls `visit(table, row)` for every cell of the grid, in the grid's order: across, the
  // rows of all tables line by line (a table without such a row is skipped); down, every row
  // of each table in turn.
  template <typename Visit>
  void for_each_cell(Visit visit) const {
    if (!across_) {
      for (std::size_t t = 0; t < tables_; ++t) {
        for (std::size_t row = 0, rows = rows_in(t); row < rows; ++row)
          visit(t, row);
      }
      return;
    }
    // No table holds more rows than the one before it: the tables that have a row of a
    // given line are the first few.
    const std::size_t lines = rows_in(0);
    std::size_t holding = tables_;
    for (std::size_t row = 0; row < lines; ++row) {
      while (holding > 0 && rows_in(holding - 1) <= row)
        --holding;
      for (std::size_t t = 0; t < holding; ++t)
        visit(t, row);
    }
  }

  std::size_t cells() const { return files_ + tables_ * header_rows_; }

 private:
  std::size_t files_;
  std::size_t tables_;
  std::size_t per_table_;
  bool across_;
  std::size_t header_rows_;
};

// The column widths of one list's rows, read once, from which every candidate grid is measured
// without making a table or rendering a line.
class GridMeasure {
 public:
  GridMeasure(const GridDetailsRows& rows, std::size_t column_count)
      : rows_(rows), columns_(column_count), cell_widths_(rows.files.size() * column_count, 0) {
    for (std::size_t i = 0; i < rows.files.size(); ++i)
      store_widths<std::uint8_t>(rows.files[i], cell_widths_.begin() + i * columns_);
    if (rows.header) {
      header_widths_.assign(columns_, 0);
      store_widths<std::uint32_t>(*rows.header, header_widths_.begin());
    }
  }

  GridLayout layout(std::size_t tables, GridDirection direction) {
    const Dealing dealing(rows_.files.size(), tables, direction, rows_.header.has_value());
    // Each table's widest cell per column, from its header and the files dealt to it.
    table_widths_.assign(tables * columns_, 0);
    if (rows_.header) {
      for (std::size_t t = 0; t < tables; ++t)
        std::copy(header_widths_.begin(), header_widths_.end(),
                  table_widths_.begin() + t * columns_);
    }
    dealing.for_each_file([&](std::size_t file, std::size_t t) {
      const auto table = table_widths_.begin() + static_cast<std::ptrdiff_t>(t * columns_);
      const auto cells = cell_widths_.begin() + static_cast<std::ptrdiff_t>(file * columns_);
      for (std::size_t c = 0; c < columns_; ++c) {
        const std::size_t width =
            cells[c] != kWideCell ? cells[c] : rows_.files[file].cell_width(c);
        table[c] = std::max(table[c], width);
      }
    });
    table_totals_.assign(tables, 0);
    for (std::size_t t = 0; t < tables; ++t) {
      auto table = table_widths_.begin() + t * columns_;
      table_totals_[t] = std::accumulate(table, table + columns_, columns_);
    }
    // Cell k of K lines goes to column k div K down and k mod N across, as in the grid.
    GridLayout layout{.lines = divide_up(dealing.cells(), tables),
                      .column_widths = std::vector<std::size_t>(tables, 0)};
    std::size_t column = 0;
    std::size_t left_in_column = layout.lines;
    dealing.for_each_cell([&](std::size_t t, std::size_t row) {
      const std::size_t name = dealing.is_header(row) ? rows_.header->name_width()
                                                      : name_width(rows_, dealing.file_at(t, row));
      std::size_t& widest = layout.column_widths[column];
      widest = std::max(widest, table_totals_[t] + name);
      if (direction == GridDirection::Across) {
        if (++column == tables)
          column = 0;
      } else if (--left_in_column == 0) {
        ++column;
        left_in_column = layout.lines;
      }
    });
    return layout;
  }

  // The columns each file's name is counted as: as the caller says, else as it shows.
  static std::size_t name_width(const GridDetailsRows& rows, std::size_t file) {
    return file < rows.name_widths.size() ? rows.name_widths[file] : rows.files[file].name_width();
  }

 private:
  // A cell this wide or wider is looked up in its row when measured.
  static constexpr std::uint8_t kWideCell = std::numeric_limits<std::uint8_t>::max();

  template <typename Width>
  void store_widths(const DetailsRow& row, typename std::vector<Width>::iterator out) const {
    if (!row.has_cells())
      return;
    const std::size_t count = std::min(row.cell_count(), columns_);
    for (std::size_t c = 0; c < count; ++c)
      out[c] = static_cast<Width>(
          std::min<std::size_t>(row.cell_width(c), std::numeric_limits<Width>::max()));
  }

  const GridDetailsRows& rows_;
  std::size_t columns_;
  // A byte per cell: the cells of a long view are a few columns wide, and the widths of a
  // large list are alive beside all of its rows.
  std::vector<std::uint8_t> cell_widths_;     // files × columns
  std::vector<std::uint32_t> header_widths_;  // columns, with a header
  // Reused from one candidate to the next.
  std::vector<std::size_t> table_widths_;
  std::vector<std::size_t> table_totals_;
};

}  // namespace

GridDetailsRows grid_details_rows(std::span<const fs::FileEntry> files, const Table& table,
                                  const options::DetailsOptions& details,
                                  const options::FileStyleOptions& style, const theme::Theme& theme,
                                  std::string_view host_name,
                                  const fs::feature::GitDirectoryLookup* git_directory,
                                  WorkerPool& pool) {
  GridDetailsRows rows;
  if (details.header)
    rows.header = make_header_row(theme, table_header_row(table));
  rows.files.resize(files.size());
  rows.name_widths.resize(files.size());
  pool.for_each_index(files.size(), [&](std::size_t i) {
    const fs::FileEntry& file = files[i];
    const std::vector<fs::ExtendedAttribute> attributes = file.extended_attributes();
    FileFacts facts = file_facts(file, attributes);
    ask_git_through(facts, file, git_directory);
    // Both flags off: no link target, no mount details.
    const NamePainter painter = name_painter_for(file, style, theme, host_name);
    std::vector<text::StyledText> pieces;
    paint_name_borrowed(painter, pieces);
    rows.name_widths[i] = static_cast<std::uint32_t>(grid_cell_width(file, pieces, style));
    rows.files[i] = file_row(table, facts, attribute_marker(attributes, details.secattr),
                             cell_from_pieces(std::move(pieces)), 0);
  });
  return rows;
}

GridLayout grid_of_tables_layout(const GridDetailsRows& rows, std::size_t column_count,
                                 std::size_t tables, GridDirection direction) {
  return GridMeasure(rows, column_count).layout(std::max<std::size_t>(tables, 1), direction);
}

std::size_t grid_of_tables_width(const GridLayout& layout) {
  const std::size_t columns = layout.column_widths.size();
  const std::size_t fillings = columns == 0 ? 0 : (columns - 1) * kFilling;
  return std::accumulate(layout.column_widths.begin(), layout.column_widths.end(), fillings);
}

GridDetailsChoice choose_grid_of_tables(const GridDetailsRows& rows, std::size_t column_count,
                                        GridDirection direction, options::RowThreshold threshold,
                                        std::size_t console_width) {
  GridMeasure measure(rows, column_count);
  const std::size_t files = rows.files.size();
  // One file: one table, whatever the width and the threshold.
  if (files <= 1)
    return GridOfTables{.tables = 1, .layout = measure.layout(1, direction)};

  std::optional<GridOfTables> chosen;
  std::optional<GridLayout> previous;
  for (std::size_t tables = 2; tables <= kMostTables && !chosen; ++tables) {
    GridLayout layout = measure.layout(tables, direction);
    if (grid_of_tables_width(layout) > console_width) {
      // One table is never measured: it is taken however wide it is.
      chosen =
          GridOfTables{.tables = tables - 1,
                       .layout = previous ? std::move(*previous) : measure.layout(1, direction)};
    } else if (tables == files) {
      chosen = GridOfTables{.tables = tables, .layout = std::move(layout)};
    } else {
      previous = std::move(layout);
    }
  }
  if (!chosen)
    return GridDetailsFallback::TooManyTables;
  if (threshold.kind == options::RowThreshold::MinimumRows && chosen->layout.lines < threshold.rows)
    return GridDetailsFallback::TooFewLines;
  return std::move(*chosen);
}

std::error_code render_grid_of_tables(const Table& columns, const GridDetailsRows& rows,
                                      const GridOfTables& chosen, GridDirection direction,
                                      text::TextSink& out) {
  const std::size_t count = std::max<std::size_t>(chosen.tables, 1);
  const Dealing dealing(rows.files.size(), count, direction, rows.header.has_value());

  // Each table with its own widths, from its header and the files dealt to it.
  std::vector<Table> tables(count, columns);
  for (Table& table : tables) {
    table.widths.assign(columns.columns.size(), 0);
    if (rows.header)
      widen_columns(table.widths, *rows.header);
  }
  dealing.for_each_file(
      [&](std::size_t file, std::size_t t) { widen_columns(tables[t].widths, rows.files[file]); });
  std::vector<std::size_t> totals(count);
  for (std::size_t t = 0; t < count; ++t)
    totals[t] =
        std::accumulate(tables[t].widths.begin(), tables[t].widths.end(), columns.columns.size());

  // The grid's cells in its order: the table of each and its file (the header: none). Each
  // line is made when the grid reaches it, so that what waits is a buffer, not the text.
  constexpr std::uint32_t kHeader = UINT32_MAX;
  std::vector<std::uint32_t> cell_tables;
  std::vector<std::uint32_t> cell_files;
  cell_tables.reserve(dealing.cells());
  cell_files.reserve(dealing.cells());
  dealing.for_each_cell([&](std::size_t t, std::size_t row) {
    cell_tables.push_back(static_cast<std::uint32_t>(t));
    cell_files.push_back(
        dealing.is_header(row) ? kHeader : static_cast<std::uint32_t>(dealing.file_at(t, row)));
  });

  constexpr std::size_t kFlushBytes = 64 * 1024;
  const std::size_t n = cell_tables.size();
  const std::size_t grid_columns = chosen.layout.column_widths.size();
  TableLine line;
  std::string buffer;
  for (std::size_t y = 0; y < chosen.layout.lines; ++y) {
    for (std::size_t x = 0; x < grid_columns; ++x) {
      const std::size_t i =
          direction == GridDirection::Down ? y + x * chosen.layout.lines : y * grid_columns + x;
      if (i >= n)
        continue;
      const std::size_t t = cell_tables[i];
      const bool header = cell_files[i] == kHeader;
      const DetailsRow& row = header ? *rows.header : rows.files[cell_files[i]];
      line.text.clear();
      line.width = 0;
      append_table_line(tables[t], row, line);
      buffer += line.text;
      if (x + 1 < grid_columns) {
        const std::size_t name =
            header ? rows.header->name_width() : GridMeasure::name_width(rows, cell_files[i]);
        buffer.append(chosen.layout.column_widths[x] - (totals[t] + name) + kFilling, ' ');
      }
    }
    buffer.push_back('\n');
    if (buffer.size() >= kFlushBytes) {
      if (std::error_code error = out.write(buffer))
        return error;
      buffer.clear();
    }
  }
  return buffer.empty() ? std::error_code() : out.write(buffer);
}

}  // namespace kiv::output
