// A row's buffer, and the cells a worker has just made again.
#include "output/details_row.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "output/cells.h"
#include "output/shared_cells.h"
#include "output/table.h"
#include "text/sgr.h"
#include "text/sink.h"

namespace kiv::output {

namespace {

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

// What, besides its key, decides a cell: the table's make and the column. A table (with its
// copies) is told apart by the serial of its room, which no later room has.
struct CellMake {
  std::uint64_t room = 0;
  const theme::Theme* theme = nullptr;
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
// it came again, and what it was made from. The thread outlives tables and their rooms.
struct LastCell {
  std::string bytes;
  std::uint32_t width = 0;
  std::uint32_t kept = SharedCells::kNone;
  std::uint64_t kept_in = 0;  // the serial of the room `kept` refers into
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
// just before in its column on this thread, replaced by the reference of their kept copy in
// `cells` (none: held).
void end_piece(std::size_t start, std::uint32_t width, LastCell* last, SharedCells* cells) {
  std::string& text = scratch.text;
  if (last) {
    const std::string_view bytes = std::string_view(text).substr(start);
    if (last->bytes == bytes) {
      if (cells && worth_sharing(bytes)) {
        if (last->kept == SharedCells::kNone || last->kept_in != cells->serial()) {
          last->kept = cells->keep(bytes);
          last->kept_in = cells->serial();
        }
        if (last->kept != SharedCells::kNone) {
          text.resize(start);
          text.append(reinterpret_cast<const char*>(&last->kept), sizeof last->kept);
          width |= kShared;
        }
      }
    } else {
      last->bytes.assign(bytes);
      last->kept = SharedCells::kNone;
    }
  }
  scratch.spans.emplace_back(static_cast<std::uint32_t>(text.size()), width);
}

// Appends a cell's bytes to the row being made.
void add_cell(const StyledCell& cell, LastCell* last, SharedCells* cells) {
  const std::size_t start = scratch.text.size();
  text::StringSink sink(scratch.text);
  (void)text::fmt_styled_texts(cell.pieces(), sink);
  end_piece(start, static_cast<std::uint32_t>(cell.width()), last, cells);
}

}  // namespace

DetailsRow::DetailsRow(const StyledCell& name, const TableRow* cells, std::size_t depth_of,
                       bool last_of)
    : depth(static_cast<std::uint32_t>(depth_of)), last(last_of) {
  scratch.text.clear();
  scratch.spans.clear();
  if (cells) {
    for (const StyledCell& cell : *cells)
      add_cell(cell, nullptr, nullptr);
  }
  add_cell(name, nullptr, nullptr);
  take_scratch(cells != nullptr);
}

DetailsRow file_row(const Table& table, const FileFacts& file, bool attribute_marker,
                    const StyledCell& name, std::size_t depth) {
  DetailsRow row;
  row.depth = static_cast<std::uint32_t>(depth);
  scratch.text.clear();
  scratch.spans.clear();
  SharedCells* const cells = table.shared_cells.get();
  CellMake make{.room = cells ? cells->serial() : 0,
                .theme = table.theme,
                .time_format = table.time_format,
                .size_format = table.size_format,
                .user_format = table.user_format};
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    const TableColumn column = table.columns[i];
    make.column = column;
    LastCell& previous = last_cell(i);
    const std::optional<CellKey> key =
        cells ? cell_key(table, file, column, attribute_marker) : std::nullopt;
    if (key && previous.key == key && previous.make == make) {
      // The cell just made again: its bytes, or the reference of their kept copy.
      const std::size_t start = scratch.text.size();
      scratch.text.append(previous.bytes);
      end_piece(start, previous.width, &previous, cells);
      continue;
    }
    const StyledCell cell = column_cell(table, file, column, attribute_marker);
    add_cell(cell, &previous, cells);
    previous.width = static_cast<std::uint32_t>(cell.width());
    previous.key = key;
    previous.make = make;
  }
  add_cell(name, nullptr, nullptr);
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

DetailsRow::Piece DetailsRow::piece(std::size_t i, const SharedCells* kept) const {
  if (!buffer_)
    return {};
  const Header head = header();
  const char* spans = buffer_.get() + sizeof(Header);
  const char* text = spans + (head.cell_count + 1) * (head.wide ? sizeof(Span) : kNarrowSpan);
  const Span at = span_at(spans, head.wide, i);
  const std::size_t start = i == 0 ? 0 : span_at(spans, head.wide, i - 1).end;
  const std::size_t width = at.width & ~kShared;
  if (at.width & kShared) {
    std::uint32_t reference = 0;
    std::memcpy(&reference, text + start, sizeof reference);
    return {kept->bytes_of(reference), width};
  }
  return {{text + start, at.end - start}, width};
}

}  // namespace kiv::output
