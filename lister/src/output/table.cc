// The details table's columns, header, widths and row lines.
#include "output/table.h"

#include <algorithm>
#include <numeric>
#include <utility>

#include "output/cells.h"

namespace kiv::output {

Table new_table(const options::TableOptions& options, const theme::Theme& theme, GitColumns git,
                const ListingEnvironment& environment) {
  using Kind = TableColumn::Kind;
  const options::Columns& c = options.columns;
  const std::pair<bool, TableColumn> switches[] = {
      {c.inode, {Kind::Inode}},
      {c.octal, {Kind::Octal}},
      {c.permissions, {Kind::Permissions}},
      {c.links, {Kind::Links}},
      {c.filesize, {Kind::Size}},
      {c.blocksize, {Kind::Blocksize}},
      {c.user, {Kind::User}},
      {c.group, {Kind::Group}},
      {c.security_context, {Kind::SecurityContext}},
      // Created comes before accessed, unlike the switches' own order.
      {c.time_types.modified, TableColumn::timestamp(TimeType::Modified)},
      {c.time_types.changed, TableColumn::timestamp(TimeType::Changed)},
      {c.time_types.created, TableColumn::timestamp(TimeType::Created)},
      {c.time_types.accessed, TableColumn::timestamp(TimeType::Accessed)},
      {c.git && git.status, {Kind::Git}},
      {c.subdir_git_repos, {Kind::Repo}},
      {c.subdir_git_repos_no_stat, {Kind::RepoNoStatus}},
  };
  Table table;
  for (const auto& [on, column] : switches) {
    if (on)
      table.columns.push_back(column);
  }
  table.widths.assign(table.columns.size(), 0);
  table.theme = &theme;
  table.environment = &environment;
  table.time_format = options.time_format;
  table.size_format = options.size_format;
  table.user_format = options.user_format;
  table.git = std::move(git);
  return table;
}

std::string_view column_header(TableColumn column) {
  using Kind = TableColumn::Kind;
  switch (column.kind) {
    case Kind::Permissions:
      return "Permissions";
    case Kind::Size:
      return "Size";
    case Kind::Timestamp:
      switch (column.time) {
        case TimeType::Modified:
          return "Date Modified";
        case TimeType::Changed:
          return "Date Changed";
        case TimeType::Accessed:
          return "Date Accessed";
        case TimeType::Created:
          return "Date Created";
      }
      break;
    case Kind::Blocksize:
      return "Blocksize";
    case Kind::User:
      return "User";
    case Kind::Group:
      return "Group";
    case Kind::Links:
      return "Links";
    case Kind::Inode:
      return "inode";
    case Kind::Git:
      return "Git";
    case Kind::Repo:
    case Kind::RepoNoStatus:
      return "Repo";
    case Kind::Octal:
      return "Octal";
    case Kind::SecurityContext:
      return "Security Context";
  }
  return "";
}

bool is_right_aligned(TableColumn column) {
  using Kind = TableColumn::Kind;
  switch (column.kind) {
    case Kind::Size:
    case Kind::Blocksize:
    case Kind::Links:
    case Kind::Inode:
    case Kind::Git:
      return true;
    default:
      return false;
  }
}

std::vector<StyledCell> table_header_row(const Table& table) {
  std::vector<StyledCell> cells;
  cells.reserve(table.columns.size());
  for (const TableColumn& column : table.columns)
    cells.push_back(cell_from_str(table.theme->styles.hd, column_header(column)));
  return cells;
}

TableRow table_row_cells(const Table& table, const FileFacts& file, bool attribute_marker) {
  TableRow row;
  row.reserve(table.columns.size());
  for (const TableColumn& column : table.columns)
    row.push_back(column_cell(table, file, column, attribute_marker));
  return row;
}

void widen_columns(std::vector<std::size_t>& widths, std::span<const StyledCell> cells) {
  const std::size_t count = std::min(widths.size(), cells.size());
  for (std::size_t i = 0; i < count; ++i)
    widths[i] = std::max(widths[i], cells[i].width());
}

RowIterator::RowIterator(const theme::Theme& theme, const Table& table,
                         std::vector<DetailsRow> rows)
    : punctuation_(theme.styles.xx),
      columns_(table.columns),
      widths_(table.widths),
      total_width_(std::accumulate(table.widths.begin(), table.widths.end(), std::size_t{0}) +
                   table.columns.size()),
      rows_(std::move(rows)) {}

RowIterator::RowIterator(const theme::Theme& theme, std::vector<DetailsRow> rows)
    : punctuation_(theme.styles.xx), rows_(std::move(rows)) {}

std::optional<StyledCell> RowIterator::next() {
  if (next_ == rows_.size())
    return std::nullopt;
  return render(std::move(rows_[next_++]));
}

StyledCell RowIterator::render(DetailsRow row) {
  StyledCell line;
  // Padding and separators are plain spaces: runs of them next to each other go out as one
  // piece.
  std::size_t spaces = 0;
  const auto flush_spaces = [&] {
    if (spaces != 0)
      pad_spaces(line, std::exchange(spaces, 0));
  };

  if (row.cells) {
    const std::size_t count = std::min(row.cells->size(), widths_.size());
    for (std::size_t i = 0; i < count; ++i) {
      StyledCell& cell = (*row.cells)[i];
      // Every cell has passed through `widen_columns`; a stray wider one just goes unpadded.
      const std::size_t pad = widths_[i] > cell.width() ? widths_[i] - cell.width() : 0;
      const bool right = i < columns_.size() && is_right_aligned(columns_[i]);
      if (right)
        spaces += pad;
      flush_spaces();
      append_cell(line, std::move(cell));
      spaces += (right ? 0 : pad) + 1;
    }
  } else {
    spaces += total_width_;
  }
  flush_spaces();

  for (const TreeGlyph glyph : tree_new_row(indent_, row.depth, row.last))
    push_tree_piece(line, StyledText::borrowed(punctuation_, tree_glyph_text(glyph)));
  if (row.depth > 0)
    pad_spaces(line, 1);
  append_cell(line, std::move(row.name));
  return line;
}

}  // namespace kiv::output
