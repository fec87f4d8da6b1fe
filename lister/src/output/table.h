// The details table: the metadata columns of the long view, of the tree with metadata and of
// each table of the grid of tables. It orders the columns, makes the header and the cells of
// each file, keeps the widest cell of each column, and turns each row into one output line.
// It writes nothing itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fs/file.h"
#include "fs/metadata.h"
#include "options/records.h"
#include "output/cell.h"
#include "output/details_row.h"
#include "output/listing_environment.h"
#include "output/shared_cells.h"
#include "output/tree.h"
#include "theme/theme.h"

namespace kiv::fs::feature {
class GitDirectoryLookup;
}

namespace kiv::output {

/// Which time of a file a timestamp column shows.
enum class TimeType { Modified, Changed, Accessed, Created };

/// The kind of one column.
struct TableColumn {
  enum class Kind {
    Permissions,
    Size,
    Timestamp,
    Blocksize,
    User,
    Group,
    Links,
    Inode,
    Git,           ///< the git status of the file
    Repo,          ///< state and branch of a directory that is a repository's work tree
    RepoNoStatus,  ///< the same without asking for the state
    Octal,
    SecurityContext,
  };
  Kind kind;
  TimeType time = TimeType::Modified;  ///< which time, for `Timestamp`

  static TableColumn timestamp(TimeType time) { return {Kind::Timestamp, time}; }
  bool operator==(const TableColumn&) const = default;
};

/// What the table shows of one file: plain values read from its record by the caller, so
/// that cells are made without asking the file system anything.
struct FileFacts {
  std::string_view path;       ///< what the git columns ask about
  std::uint32_t own_type = 0;  ///< the file's own mode (its type bits are read), not a target's
  std::optional<fs::PermissionFlags> permissions;  ///< nothing: unreadable dereferenced link
  fs::FileSize size;                               ///< `size_or_device`
  std::uint64_t blocks = 0;                        ///< 512-byte blocks
  std::optional<std::uint32_t> uid;                ///< nothing: unreadable dereferenced link
  std::optional<std::uint32_t> gid;
  std::uint64_t links = 0;
  std::uint64_t inode = 0;
  std::optional<fs::FileTime> modified;
  std::optional<fs::FileTime> changed;
  std::optional<fs::FileTime> accessed;
  std::optional<fs::FileTime> created;
  std::optional<std::string_view> security_context;
  /// The git questions of the directory the file was read from (its path made canonical once
  /// for all its entries), and the file's raw name in it; none for a path argument or "." and
  /// "..", which are asked by `path`.
  const fs::feature::GitDirectoryLookup* git_directory = nullptr;
  std::string_view name_in_directory;
};

/// A file as the git columns ask about it.
struct GitQuery {
  std::string_view path;
  bool is_directory = false;  ///< the file's own type, not following a link
  /// As in `FileFacts`: when given, the status is asked through it by `name`.
  const fs::feature::GitDirectoryLookup* directory = nullptr;
  std::string_view name;
};

/// The cells of the git columns, made by the git code; the table only places them. Called on
/// worker threads, several at once.
struct GitColumns {
  /// The two-letter status cell. A table made without it has no `Git` column: that is the
  /// table without a git cache, or whose list no repository of the cache covers.
  std::function<StyledCell(const GitQuery&)> status;
  /// The `Repo` (`ask_status` true) and `RepoNoStatus` cells. Without it both show the cell of
  /// a directory that is no repository.
  std::function<StyledCell(const GitQuery&, bool ask_status)> repository;
};

/// One table per rendered list. Read-only while rows are made (on worker threads); `widths`
/// only grows, on the calling thread, between the levels of rows.
struct Table {
  std::vector<TableColumn> columns;
  std::vector<std::size_t> widths;  ///< one per column, in terminal columns
  const theme::Theme* theme = nullptr;
  /// The run's, which outlives the table.
  const ListingEnvironment* environment = nullptr;
  options::TimeFormat time_format = options::TimeFormat::DefaultFormat;
  options::SizeFormat size_format = options::SizeFormat::DecimalBytes;
  options::UserFormat user_format = options::UserFormat::Name;
  GitColumns git;
  /// Where its rows keep the cells that repeat (see `file_row`), shared by its copies and
  /// freed with the last of them: the rows made under a table are read under it or a copy.
  /// Tables of one room make the same cells from the same values; one made otherwise has
  /// none, and its rows hold every cell.
  std::shared_ptr<SharedCells> shared_cells;
};

/// One output line of a table: its bytes without the line break, and the columns it takes
/// (tree glyphs counted as 4, as cells count them).
struct TableLine {
  std::string text;
  std::size_t width = 0;
};

/// The columns switched on in `options`, in their fixed order: inode, octal, permissions,
/// links, size, blocksize, user, group, security context, the times modified, changed,
/// created, accessed, then git (only when `git.status` is given), repo, repo without status.
/// Widths start at 0. The cells read `environment`, which outlives the table.
Table new_table(const options::TableOptions& options, const theme::Theme& theme, GitColumns git,
                const ListingEnvironment& environment);

/// The header text of a column ("Permissions", "Date Modified", "inode", ...).
std::string_view column_header(TableColumn column);

/// Whether a column's values end on one terminal column (sizes, block sizes, links, inodes,
/// git) rather than start on one.
bool is_right_aligned(TableColumn column);

/// The header cells, one per column, in the header style.
std::vector<StyledCell> table_header_row(const Table& table);

/// The cells of `file`, one per column; `attribute_marker` asks for the extended-attribute
/// mark in the permissions cell. Safe on several threads at once.
TableRow table_row_cells(const Table& table, const FileFacts& file, bool attribute_marker);

/// Raises `widths` to fit `cells` (index by index, as far as both go).
void widen_columns(std::vector<std::size_t>& widths, std::span<const StyledCell> cells);

/// The same for the cells of a row.
void widen_columns(std::vector<std::size_t>& widths, const DetailsRow& row);

/// Appends the line of `row` at the top level (no tree glyphs) under `table`'s widths to
/// `line`, as `RowIterator` makes it, without a line break.
void append_table_line(const Table& table, const DetailsRow& row, TableLine& line);

/// Turns rows into output lines, in order: the cells padded to the final column widths
/// (right-aligned columns padded before the value) with one space after each, the tree glyphs
/// in the punctuation style, one space below the top level, then the name. A row without
/// cells starts where the names start. Make it after the last `widen_columns`: every line
/// uses the widths as they are then. It carries the tree's state from one row to the next.
class RowIterator {
 public:
  /// Rows of `table`, which must outlive this.
  RowIterator(const theme::Theme& theme, const Table& table, std::vector<DetailsRow> rows);
  /// Rows of the tree without a table: glyphs and names only.
  RowIterator(const theme::Theme& theme, std::vector<DetailsRow> rows);

  /// Puts the next row's line into `line` (its buffer is reused); false after the last row.
  /// Each row is dropped once its line is made.
  bool next(TableLine& line);

  /// The rows not yet taken by `next`.
  std::size_t size() const { return rows_.size() - next_; }
  /// The tree's state before rows 0, `every`, 2 × `every`, ... (counted from the first not
  /// taken), as `next` would reach them: where `render_range` may start. `after`, when
  /// given, gets the state after the last row.
  std::vector<TreeIndent> indents_every(std::size_t every, TreeIndent* after = nullptr) const;
  /// Starts the rows from `indent`, the tree's state after the rows written before them.
  void continue_from(TreeIndent indent) { indent_ = std::move(indent); }
  /// The tree's state after the rows `next` has taken.
  const TreeIndent& indent() const { return indent_; }
  /// Appends the lines of the rows `begin` to `end` - 1 (counted from the first not taken)
  /// to `out`, each ending in "\n", from `indent`, the tree's state before row `begin`, and
  /// drops those rows. Ranges that do not overlap may be made on several threads at once;
  /// `next` is not called meanwhile.
  void render_range(std::size_t begin, std::size_t end, std::string& out, TreeIndent indent);

 private:
  void render(const DetailsRow& row, TableLine& line, TreeIndent& indent) const;

  text::TextStyle punctuation_;
  std::span<const TableColumn> columns_;
  std::span<const std::size_t> widths_;
  const SharedCells* kept_ = nullptr;  ///< where the table's rows keep cells; none without one
  std::size_t total_width_ = 0;        ///< the widths plus one separator per column
  TreeIndent indent_;
  std::vector<DetailsRow> rows_;
  std::size_t next_ = 0;
};

/// The lines of `rows` under `table`.
inline RowIterator row_iterator(const theme::Theme& theme, const Table& table,
                                std::vector<DetailsRow> rows) {
  return RowIterator(theme, table, std::move(rows));
}

}  // namespace kiv::output
