// The details table's columns, header, widths and row lines.
#include "output/table.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <utility>

#include "output/cells.h"
#include "text/sgr.h"
#include "text/sink.h"

namespace kiv::output {

// The theme and the environment are kept as plain pointers, so both must outlive the table. The
// widths are not final yet: they have to be widened by the cells to be shown before any line is
// made.
Table new_table(const options::TableOptions& options, const theme::Theme& theme, GitColumns git,
                const ListingEnvironment& environment) {
  using Kind = TableColumn::Kind;
  const options::Columns& c = options.columns;
  // The order of this list is the order of the columns on screen. The Git column needs both its
  // switch and a status to show; `git` is read here and moved into the table only at the end.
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
  // There is one width for each column, at the same index, and `widen_columns` raises it from
  // zero.
  table.widths.assign(table.columns.size(), 0);
  table.shared_cells = std::make_shared<SharedCells>();
  table.theme = &theme;
  table.environment = &environment;
  table.time_format = options.time_format;
  table.size_format = options.size_format;
  table.user_format = options.user_format;
  table.git = std::move(git);
  return table;
}

// `time` is looked at only for timestamps. The switches have no default, so a compiler can warn
// when a new kind or time has no header; the empty text is for a value outside the enumerators.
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

// A right-aligned column gets its padding before the value, which lines numbers up at their last
// digit; a kind not listed here is padded after it.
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

// The header is a row of cells like any other: its widths count only if these cells are passed to
// `widen_columns` as well.
std::vector<StyledCell> table_header_row(const Table& table) {
  std::vector<StyledCell> cells;
  cells.reserve(table.columns.size());
  for (const TableColumn& column : table.columns)
    cells.push_back(cell_from_str(table.theme->styles.hd, column_header(column)));
  return cells;
}

// One cell is made for each column, in column order, so a cell's index is also the index of its
// width and its alignment.
TableRow table_row_cells(const Table& table, const FileFacts& file, bool attribute_marker) {
  TableRow row;
  row.reserve(table.columns.size());
  for (const TableColumn& column : table.columns)
    row.push_back(column_cell(table, file, column, attribute_marker));
  return row;
}

// Widths only grow, so rows may come in any order: widths 4 and 6 with cells of 5 and 3 become 5
// and 6. Columns past the shorter of the two are left alone.
void widen_columns(std::vector<std::size_t>& widths, std::span<const StyledCell> cells) {
  const std::size_t count = std::min(widths.size(), cells.size());
  for (std::size_t i = 0; i < count; ++i)
    widths[i] = std::max(widths[i], cells[i].width());
}

void widen_columns(std::vector<std::size_t>& widths, const DetailsRow& row) {
  const std::size_t count = std::min(widths.size(), row.cell_count());
  for (std::size_t i = 0; i < count; ++i)
    widths[i] = std::max(widths[i], row.cell_width(i));
}

// The widths should be final by now. The total counts one space after each column: widths 10, 4
// and 12 give 26 + 3 = 29. The room of kept cells is held by a plain pointer, so the table's room
// must outlive the rendering.
RowIterator::RowIterator(const theme::Theme& theme, const Table& table,
                         std::vector<DetailsRow> rows)
    : punctuation_(theme.styles.xx),
      columns_(table.columns),
      widths_(table.widths),
      kept_(table.shared_cells.get()),
      total_width_(std::accumulate(table.widths.begin(), table.widths.end(), std::size_t{0}) +
                   table.columns.size()),
      rows_(std::move(rows)) {}

RowIterator::RowIterator(const theme::Theme& theme, std::vector<DetailsRow> rows)
    : punctuation_(theme.styles.xx), rows_(std::move(rows)) {}

// `indent_` carries the tree's state from one row to the next, so the rows have to be rendered in
// their order. The finished row is replaced by an empty one, as its text is now in `line`.
bool RowIterator::next(TableLine& line) {
  if (next_ == rows_.size())
    return false;
  DetailsRow& row = rows_[next_++];
  render(row, line, indent_);
  row = DetailsRow();
  return true;
}

// Replays only the tree state of the remaining rows, without rendering, so that `render_range` can
// start in the middle. With 10 rows left and `every` at 4, the states before rows 0, 4 and 8 are
// returned, and `after` gets the state past row 9. `every` must not be zero.
std::vector<TreeIndent> RowIterator::indents_every(std::size_t every, TreeIndent* after) const {
  std::vector<TreeIndent> indents;
  TreeIndent indent = indent_;
  for (std::size_t i = next_; i < rows_.size(); ++i) {
    // The state is saved before this row is applied to it, because `render` applies the row
    // itself.
    if ((i - next_) % every == 0)
      indents.push_back(indent);
    (void)tree_new_row(indent, rows_[i].depth, rows_[i].last);
  }
  if (after)
    *after = std::move(indent);
  return indents;
}

// `begin` and `end` count from the next unrendered row and must stay within the rows left;
// `indent` must be the tree state just before `begin`. It is a copy, and neither `next_` nor
// `indent_` moves, so ranges that do not overlap do not depend on each other's order.
void RowIterator::render_range(std::size_t begin, std::size_t end, std::string& out,
                               TreeIndent indent) {
  TableLine line;
  for (std::size_t i = next_ + begin; i < next_ + end; ++i) {
    render(rows_[i], line, indent);
    out += line.text;
    out.push_back('\n');
    rows_[i] = DetailsRow();
  }
}

namespace {

// The cells part of a row's line: each cell padded to its column's width (right-aligned
// columns before the value), one space after each; a row without cells leaves the cells'
// room blank.
void append_cells(std::span<const TableColumn> columns, std::span<const std::size_t> widths,
                  std::size_t total_width, const SharedCells* kept, const DetailsRow& row,
                  TableLine& line) {
  // Padding and separators are plain spaces: runs of them next to each other go out as one.
  std::size_t spaces = 0;
  // Each space is one column, so the count goes to the width too, and the exchange resets it for
  // the next run.
  const auto flush_spaces = [&] {
    line.text.append(spaces, ' ');
    line.width += std::exchange(spaces, 0);
  };
  if (row.has_cells()) {
    const std::size_t count = std::min(row.cell_count(), widths.size());
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t width = row.cell_width(i);
      // Every cell has passed through `widen_columns`; a stray wider one just goes unpadded.
      const std::size_t pad = widths[i] > width ? widths[i] - width : 0;
      // In a column 6 wide, a value of 4 columns gets two spaces before it and one after when
      // right-aligned, or three after it otherwise.
      const bool right = i < columns.size() && is_right_aligned(columns[i]);
      if (right)
        spaces += pad;
      flush_spaces();
      // The bytes can hold style sequences that take no columns, so the width is added from the
      // cell's own count.
      line.text.append(row.cell_bytes(i, kept));
      line.width += width;
      spaces += (right ? 0 : pad) + 1;
    }
  } else {
    spaces += total_width;
  }
  flush_spaces();
}

}  // namespace

// Appends to whatever `line` already holds and draws no tree glyphs; the caller clears the line
// when a new one is wanted.
void append_table_line(const Table& table, const DetailsRow& row, TableLine& line) {
  // Starting the sum at the number of columns adds the space that follows each of them.
  const std::size_t total =
      std::accumulate(table.widths.begin(), table.widths.end(), table.columns.size());
  append_cells(table.columns, table.widths, total, table.shared_cells.get(), row, line);
  line.text.append(row.name_bytes());
  line.width += row.name_width();
}

void RowIterator::render(const DetailsRow& row, TableLine& line, TreeIndent& indent) const {
  // Clearing the text in place lets a line reused for many rows keep its storage.
  line.text.clear();
  line.width = 0;
  append_cells(columns_, widths_, total_width_, kept_, row, line);

  // The glyphs of a row are all in one style, so they are written as one styled run.
  const std::span<const TreeGlyph> glyphs = tree_new_row(indent, row.depth, row.last);
  if (!glyphs.empty()) {
    text::StringSink sink(line.text);
    (void)text::fmt_style_prefix(punctuation_, sink);
    for (const TreeGlyph glyph : glyphs)
      line.text.append(tree_glyph_text(glyph));
    (void)text::fmt_style_suffix(punctuation_, sink);
    // Each glyph counts as four columns, so three of them add 12; the style's prefix and suffix
    // add none.
    line.width += 4 * glyphs.size();
  }
  // The space parts the glyphs from the name; a row at depth 0 has its name right after the cells.
  if (row.depth > 0) {
    line.text.push_back(' ');
    line.width += 1;
  }
  line.text.append(row.name_bytes());
  line.width += row.name_width();
}

}  // namespace kiv::output
