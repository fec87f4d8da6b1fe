// One row of the long view or of the tree, its cells written out into one buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "output/cell.h"

namespace kiv::output {

struct Table;
struct FileFacts;
class SharedCells;

/// One cell per column of a table, in the columns' order.
using TableRow = std::vector<StyledCell>;

/// One line of the details or tree view, its cells written out.
///
/// A long listing holds all of its rows until the last one's widths are known, and styled
/// pieces take several times the room of the bytes they make: a row keeps, in one buffer of
/// its own, the bytes that `fmt_styled_texts` makes of each cell's pieces, with each cell's
/// width. A cell's bytes stand on their own: in a line every cell is set apart by plain
/// spaces, where the writer always returns to the plain style, so the cells written one by
/// one give the bytes of the whole line written at once. The cells of a column mostly repeat
/// (the same permissions, owner, date): a cell that a worker has just made before is kept
/// once in the table's room, and the rows that show it only point to it.
class DetailsRow {
 public:
  DetailsRow() = default;
  /// A row of `name` (the header text, or an attribute or error row's text) and, for the
  /// header, its table cells, each held by the row.
  DetailsRow(const StyledCell& name, const TableRow* cells, std::size_t depth, bool last);
  DetailsRow(DetailsRow&&) noexcept = default;
  DetailsRow& operator=(DetailsRow&&) noexcept = default;
  DetailsRow(const DetailsRow& other);
  DetailsRow& operator=(const DetailsRow& other);

  /// False for attribute and error rows.
  bool has_cells() const;
  std::size_t cell_count() const;
  /// The written bytes and the width of cell `i`, below `cell_count()`. `kept` is the room
  /// of the table the row was made under (`Table::shared_cells`).
  std::string_view cell_bytes(std::size_t i, const SharedCells* kept) const {
    return piece(i, kept).bytes;
  }
  std::size_t cell_width(std::size_t i) const { return width_of(i); }
  /// The same for the name, which is always held by the row.
  std::string_view name_bytes() const { return piece(cell_count(), nullptr).bytes; }
  std::size_t name_width() const { return width_of(cell_count()); }

  std::uint32_t depth = 0;  ///< 0 for the list handed to the view
  bool last = false;        ///< whether the row closes its level of the tree

 private:
  // What the buffer starts with; the spans of the cells and of the name follow (see
  // details_row.cc), then the text.
  struct Header {
    std::uint32_t size;  // of the whole buffer
    std::uint16_t cell_count;
    bool has_cells;
    bool wide;  // spans of 32-bit halves
  };
  struct Piece {
    std::string_view bytes;
    std::size_t width = 0;
  };
  Header header() const;
  // A kept cell is looked up in `kept`.
  Piece piece(std::size_t i, const SharedCells* kept) const;
  // The width of piece `i` alone, its bytes not looked up.
  std::size_t width_of(std::size_t i) const;
  // Takes the row made in the thread's scratch room.
  void take_scratch(bool has_cells);
  friend DetailsRow file_row(const Table& table, const FileFacts& file, bool attribute_marker,
                             const StyledCell& name, std::size_t depth);

  std::unique_ptr<char[]> buffer_;
};

/// The row of a file at `depth`: its cells under `table` (those of `table_row_cells`) and
/// `name`. A cell made from the same values as the one before it in its column on this
/// thread, under a table of the same number, is taken from that one instead of being made
/// again; a cell whose bytes came just before in its column is kept in the table's room.
/// Safe on several threads at once.
DetailsRow file_row(const Table& table, const FileFacts& file, bool attribute_marker,
                    const StyledCell& name, std::size_t depth);

}  // namespace kiv::output
