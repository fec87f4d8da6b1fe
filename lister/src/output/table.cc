// The details table's columns, header, widths and row lines.
#include "output/table.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <utility>

#include "output/cells.h"
#include "text/sgr.h"
#include "text/sink.h"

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
  static std::atomic<std::uint64_t> made{0};
  table.id = ++made;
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

namespace {

// Cells kept once for the whole run, which rows point to instead of holding their bytes.
// Only a cell that came twice in a row of the same column on one thread is kept, and the
// room is capped: past it, rows hold their cells' bytes again. What is kept is never freed,
// so a reference to it stays good for as long as any row does.
class SharedCells {
 public:
  // The reference of a kept copy of `bytes`, or `kNone` when the room is used up.
  static constexpr std::uint32_t kNone = UINT32_MAX;
  std::uint32_t keep(std::string_view bytes) {
    const std::size_t need = sizeof(std::uint32_t) + bytes.size();
    std::lock_guard lock(mutex_);
    if (used_ + need > kBlock) {
      if (count_ == kBlocks)
        return kNone;
      blocks_[count_++] = std::make_unique_for_overwrite<char[]>(kBlock);
      used_ = 0;
    }
    char* at = blocks_[count_ - 1].get() + used_;
    const auto size = static_cast<std::uint32_t>(bytes.size());
    std::memcpy(at, &size, sizeof size);
    std::memcpy(at + sizeof size, bytes.data(), bytes.size());
    const auto reference = static_cast<std::uint32_t>((count_ - 1) * kBlock + used_);
    used_ += need;
    return reference;
  }

  // The bytes kept under `reference`. A block is filled in before any reference into it is
  // handed out, and never moves: no lock is needed.
  std::string_view bytes_of(std::uint32_t reference) const {
    const char* at = blocks_[reference / kBlock].get() + reference % kBlock;
    std::uint32_t size = 0;
    std::memcpy(&size, at, sizeof size);
    return {at + sizeof size, size};
  }

 private:
  static constexpr std::size_t kBlock = 64 * 1024;
  static constexpr std::size_t kBlocks = 16;  // 1 MiB
  std::mutex mutex_;
  std::array<std::unique_ptr<char[]>, kBlocks> blocks_;
  std::size_t count_ = 0;
  std::size_t used_ = kBlock;
};

SharedCells& shared_cells() {
  // Never destroyed: rows made on other threads may still refer to it at exit.
  static SharedCells* const cells = new SharedCells;
  return *cells;
}

// Cells no longer than a reference are cheaper held; long ones seldom repeat.
constexpr std::size_t kShortestShared = sizeof(std::uint32_t) + 1;
constexpr std::size_t kLongestShared = 256;

// A piece's span: where its bytes end in the row's text and the columns it takes, the top bit
// set when the row holds only the reference of a kept copy. Most rows are short enough for
// spans of two 16-bit halves, the top bit of the second then marking a kept copy.
struct Span {
  std::uint32_t end;
  std::uint32_t width;
};
constexpr std::uint32_t kShared = 0x80000000u;
constexpr std::uint32_t kNarrowShared = 0x8000u;
constexpr std::size_t kNarrowSpan = 2 * sizeof(std::uint16_t);

// What a cell is made from when that is a few numbers, under a table of a given make: the
// same numbers give the same cell.
struct CellKey {
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  std::uint64_t c = 0;
  bool operator==(const CellKey&) const = default;
};

// What, besides its key, decides a cell: the table's make and the column.
struct CellMake {
  std::uint64_t table = 0;
  const theme::Theme* theme = nullptr;
  const ListingEnvironment* environment = nullptr;
  options::TimeFormat time_format{};
  options::SizeFormat size_format{};
  options::UserFormat user_format{};
  TableColumn column{TableColumn::Kind::Permissions};
  bool operator==(const CellMake&) const = default;
};

std::uint64_t packed(const fs::PermissionFlags& p) {
  const bool bits[] = {p.user_read,     p.user_write,    p.user_execute, p.group_read,
                       p.group_write,   p.group_execute, p.other_read,   p.other_write,
                       p.other_execute, p.sticky,        p.setgid,       p.setuid};
  std::uint64_t out = 1;  // present
  for (const bool bit : bits)
    out = out << 1 | (bit ? 1 : 0);
  return out;
}

// The key of the cell of `column` for `file`, or none when its cell comes from texts, from
// the git code or from the clock, or seldom repeats (inodes).
std::optional<CellKey> cell_key(const Table& table, const FileFacts& file, TableColumn column,
                                bool attribute_marker) {
  using Kind = TableColumn::Kind;
  // Only the full format shows the nanoseconds: files made in the same second share cells.
  const bool nanoseconds = table.time_format == options::TimeFormat::FullISO;
  const auto time_key = [&](const std::optional<fs::FileTime>& time) {
    if (!time)
      return CellKey{};
    return CellKey{1, static_cast<std::uint64_t>(time->seconds.time_since_epoch().count()),
                   nanoseconds ? time->nanoseconds : 0u};
  };
  switch (column.kind) {
    case Kind::Permissions:
      return CellKey{file.own_type, file.permissions ? packed(*file.permissions) : 0,
                     attribute_marker ? 1u : 0u};
    case Kind::Octal:
      return CellKey{0, file.permissions ? packed(*file.permissions) : 0, 0};
    case Kind::Size:
      return CellKey{static_cast<std::uint64_t>(file.size.kind), file.size.bytes,
                     std::uint64_t{file.size.major} << 32 | file.size.minor};
    case Kind::Blocksize:
      return CellKey{file.own_type & 0xF000, file.blocks, 0};
    case Kind::Links:
      return CellKey{file.own_type & 0xF000, file.links, 0};
    case Kind::User:
      return CellKey{file.uid.has_value(), file.uid.value_or(0), 0};
    case Kind::Group:
      return CellKey{file.gid.has_value(), file.gid.value_or(0), 0};
    case Kind::Timestamp:
      if (table.time_format == options::TimeFormat::Relative)
        return std::nullopt;
      switch (column.time) {
        case TimeType::Modified:
          return time_key(file.modified);
        case TimeType::Changed:
          return time_key(file.changed);
        case TimeType::Accessed:
          return time_key(file.accessed);
        case TimeType::Created:
          return time_key(file.created);
      }
      return std::nullopt;
    case Kind::Inode:
    case Kind::Git:
    case Kind::Repo:
    case Kind::RepoNoStatus:
    case Kind::SecurityContext:
      return std::nullopt;
  }
  return std::nullopt;
}

// The last cell of each column made on this thread: its bytes and width, its kept copy once
// it came again, and what it was made from.
struct LastCell {
  std::string bytes;
  std::uint32_t width = 0;
  std::uint32_t kept = SharedCells::kNone;
  std::optional<CellKey> key;
  CellMake make;
};

// What a row is made in, on the thread making it: its own buffer is then allocated once, at
// its final size.
struct RowScratch {
  std::string text;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> spans;  // end, width
  std::vector<LastCell> last;
};
thread_local RowScratch scratch;

LastCell& last_cell(std::size_t column) {
  if (scratch.last.size() <= column)
    scratch.last.resize(column + 1);
  return scratch.last[column];
}

// Whether cells of these bytes are worth keeping apart: shorter ones are cheaper held than
// referred to, long ones seldom repeat.
bool worth_sharing(std::string_view bytes) {
  return bytes.size() >= kShortestShared && bytes.size() <= kLongestShared;
}

// Ends the piece begun at `start` of the row being made: held, or, when the same bytes came
// just before in its column on this thread, replaced by the reference of their kept copy.
void end_piece(std::size_t start, std::uint32_t width, LastCell* last) {
  std::string& text = scratch.text;
  if (last) {
    const std::string_view bytes = std::string_view(text).substr(start);
    if (last->bytes == bytes && worth_sharing(bytes)) {
      if (last->kept == SharedCells::kNone)
        last->kept = shared_cells().keep(bytes);
      if (last->kept != SharedCells::kNone) {
        text.resize(start);
        text.append(reinterpret_cast<const char*>(&last->kept), sizeof last->kept);
        width |= kShared;
      }
    } else {
      last->bytes.assign(bytes);
      last->kept = SharedCells::kNone;
    }
  }
  scratch.spans.emplace_back(static_cast<std::uint32_t>(text.size()), width);
}

// Appends a cell's bytes to the row being made.
void add_cell(const StyledCell& cell, LastCell* last) {
  const std::size_t start = scratch.text.size();
  text::StringSink sink(scratch.text);
  (void)text::fmt_styled_texts(cell.pieces(), sink);
  end_piece(start, static_cast<std::uint32_t>(cell.width()), last);
}

}  // namespace

DetailsRow::DetailsRow(const StyledCell& name, const TableRow* cells, std::size_t depth_of,
                       bool last_of)
    : depth(static_cast<std::uint32_t>(depth_of)), last(last_of) {
  scratch.text.clear();
  scratch.spans.clear();
  if (cells) {
    for (std::size_t i = 0; i < cells->size(); ++i) {
      LastCell& previous = last_cell(i);
      previous.key.reset();
      add_cell((*cells)[i], &previous);
    }
  }
  add_cell(name, nullptr);
  take_scratch(cells != nullptr);
}

DetailsRow file_row(const Table& table, const FileFacts& file, bool attribute_marker,
                    const StyledCell& name, std::size_t depth) {
  DetailsRow row;
  row.depth = static_cast<std::uint32_t>(depth);
  scratch.text.clear();
  scratch.spans.clear();
  CellMake make{.table = table.id,
                .theme = table.theme,
                .environment = table.environment,
                .time_format = table.time_format,
                .size_format = table.size_format,
                .user_format = table.user_format};
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    const TableColumn column = table.columns[i];
    make.column = column;
    LastCell& previous = last_cell(i);
    const std::optional<CellKey> key =
        table.id != 0 ? cell_key(table, file, column, attribute_marker) : std::nullopt;
    if (key && previous.key == key && previous.make == make) {
      // The cell just made again: its bytes, or the reference of their kept copy.
      const std::size_t start = scratch.text.size();
      scratch.text.append(previous.bytes);
      end_piece(start, previous.width, &previous);
      continue;
    }
    const StyledCell cell = column_cell(table, file, column, attribute_marker);
    add_cell(cell, &previous);
    previous.width = static_cast<std::uint32_t>(cell.width());
    previous.key = key;
    previous.make = make;
  }
  add_cell(name, nullptr);
  row.take_scratch(true);
  return row;
}

void DetailsRow::take_scratch(bool has_cells) {
  const std::string& text = scratch.text;
  const auto& spans = scratch.spans;
  Header header{.size = 0,
                .cell_count = static_cast<std::uint16_t>(spans.size() - 1),
                .has_cells = has_cells,
                .wide = false};
  std::uint32_t widest = 0;
  for (const auto& span : spans)
    widest = std::max(widest, span.second & ~kShared);
  header.wide = text.size() >= kNarrowShared || widest >= kNarrowShared;
  const std::size_t span_size = header.wide ? sizeof(Span) : kNarrowSpan;
  const std::size_t size = sizeof(Header) + spans.size() * span_size + text.size();
  header.size = static_cast<std::uint32_t>(size);
  buffer_ = std::make_unique_for_overwrite<char[]>(size);
  char* at = buffer_.get();
  std::memcpy(at, &header, sizeof header);
  at += sizeof header;
  for (const auto& [end, width] : spans) {
    if (header.wide) {
      const Span span{end, width};
      std::memcpy(at, &span, sizeof span);
    } else {
      const std::uint16_t narrow[2] = {
          static_cast<std::uint16_t>(end),
          static_cast<std::uint16_t>((width & ~kShared) | (width & kShared ? kNarrowShared : 0))};
      std::memcpy(at, narrow, sizeof narrow);
    }
    at += span_size;
  }
  std::memcpy(at, text.data(), text.size());
}

DetailsRow::DetailsRow(const DetailsRow& other) : depth(other.depth), last(other.last) {
  if (other.buffer_) {
    const std::uint32_t size = other.header().size;
    buffer_ = std::make_unique_for_overwrite<char[]>(size);
    std::memcpy(buffer_.get(), other.buffer_.get(), size);
  }
}

DetailsRow& DetailsRow::operator=(const DetailsRow& other) {
  if (this != &other)
    *this = DetailsRow(other);
  return *this;
}

DetailsRow::Header DetailsRow::header() const {
  // A row made empty (moved from, or made by default) has no name and no cells.
  Header header{.size = 0, .cell_count = 0, .has_cells = false, .wide = false};
  if (buffer_)
    std::memcpy(&header, buffer_.get(), sizeof header);
  return header;
}

bool DetailsRow::has_cells() const {
  return header().has_cells;
}

std::size_t DetailsRow::cell_count() const {
  return header().cell_count;
}

namespace {

// Span `k` of a row whose spans start at `spans`.
Span span_at(const char* spans, bool wide, std::size_t k) {
  if (wide) {
    Span span;
    std::memcpy(&span, spans + k * sizeof span, sizeof span);
    return span;
  }
  std::uint16_t narrow[2];
  std::memcpy(narrow, spans + k * kNarrowSpan, kNarrowSpan);
  return Span{narrow[0], (narrow[1] & ~kNarrowShared) | (narrow[1] & kNarrowShared ? kShared : 0)};
}

}  // namespace

std::size_t DetailsRow::width_of(std::size_t i) const {
  if (!buffer_)
    return 0;
  return span_at(buffer_.get() + sizeof(Header), header().wide, i).width & ~kShared;
}

DetailsRow::Piece DetailsRow::piece(std::size_t i) const {
  if (!buffer_)
    return {};
  const Header head = header();
  const char* spans = buffer_.get() + sizeof(Header);
  const char* text = spans + (head.cell_count + 1) * (head.wide ? sizeof(Span) : kNarrowSpan);
  const Span at = span_at(spans, head.wide, i);
  const std::size_t start = i == 0 ? 0 : span_at(spans, head.wide, i - 1).end;
  const std::size_t width = at.width & ~kShared;
  if (at.width & kShared) {
    std::uint32_t kept = 0;
    std::memcpy(&kept, text + start, sizeof kept);
    return {shared_cells().bytes_of(kept), width};
  }
  return {{text + start, at.end - start}, width};
}

void widen_columns(std::vector<std::size_t>& widths, const DetailsRow& row) {
  const std::size_t count = std::min(widths.size(), row.cell_count());
  for (std::size_t i = 0; i < count; ++i)
    widths[i] = std::max(widths[i], row.cell_width(i));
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

bool RowIterator::next(TableLine& line) {
  if (next_ == rows_.size())
    return false;
  DetailsRow& row = rows_[next_++];
  render(row, line, indent_);
  row = DetailsRow();
  return true;
}

std::vector<TreeIndent> RowIterator::indents_every(std::size_t every, TreeIndent* after) const {
  std::vector<TreeIndent> indents;
  TreeIndent indent = indent_;
  for (std::size_t i = next_; i < rows_.size(); ++i) {
    if ((i - next_) % every == 0)
      indents.push_back(indent);
    (void)tree_new_row(indent, rows_[i].depth, rows_[i].last);
  }
  if (after)
    *after = std::move(indent);
  return indents;
}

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
                  std::size_t total_width, const DetailsRow& row, TableLine& line) {
  // Padding and separators are plain spaces: runs of them next to each other go out as one.
  std::size_t spaces = 0;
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
      const bool right = i < columns.size() && is_right_aligned(columns[i]);
      if (right)
        spaces += pad;
      flush_spaces();
      line.text.append(row.cell_bytes(i));
      line.width += width;
      spaces += (right ? 0 : pad) + 1;
    }
  } else {
    spaces += total_width;
  }
  flush_spaces();
}

}  // namespace

void append_table_line(const Table& table, const DetailsRow& row, TableLine& line) {
  const std::size_t total =
      std::accumulate(table.widths.begin(), table.widths.end(), table.columns.size());
  append_cells(table.columns, table.widths, total, row, line);
  line.text.append(row.name_bytes());
  line.width += row.name_width();
}

void RowIterator::render(const DetailsRow& row, TableLine& line, TreeIndent& indent) const {
  line.text.clear();
  line.width = 0;
  append_cells(columns_, widths_, total_width_, row, line);

  // The glyphs of a row are all in one style, so they are written as one styled run.
  const std::span<const TreeGlyph> glyphs = tree_new_row(indent, row.depth, row.last);
  if (!glyphs.empty()) {
    text::StringSink sink(line.text);
    (void)text::fmt_style_prefix(punctuation_, sink);
    for (const TreeGlyph glyph : glyphs)
      line.text.append(tree_glyph_text(glyph));
    (void)text::fmt_style_suffix(punctuation_, sink);
    line.width += 4 * glyphs.size();
  }
  if (row.depth > 0) {
    line.text.push_back(' ');
    line.width += 1;
  }
  line.text.append(row.name_bytes());
  line.width += row.name_width();
}

}  // namespace kiv::output
