// The details and tree renderer: one list of files as the long view (a table of metadata
// before each name) or as a tree (names indented by glyphs, with or without the table), with
// the rows of extended attributes and of errors met in tree directories. The work of each
// file, the sorting and measuring of long lists, the reading of the next tree directories and
// the rendering of the lines run on the worker pool; the calling thread puts the rows in
// order and writes them. With a table nothing is written before every row exists (the widths
// need them all); the tree's names alone may be written as they come.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "fs/dir.h"
#include "fs/feature/git.h"
#include "fs/file.h"
#include "fs/io_error.h"
#include "fs/sort.h"
#include "fs/workers.h"
#include "fs/xattr.h"
#include "options/records.h"
#include "output/cell.h"
#include "output/table.h"
#include "output/tree.h"
#include "text/sink.h"
#include "theme/theme.h"

namespace kiv::output {

/// What the git code hands the renderer; empty when there is no git cache.
struct DetailsGit {
  /// Whether a repository of the cache answers for `path`. With a table, the git columns and
  /// the git-ignore test of tree directories stay only when one answers for the listed
  /// directory (for path arguments: for one of them). Without it there is no git at all.
  std::function<bool(std::string_view path)> covers;
  /// The cells of the git columns. The repository cells stay whatever `covers` says; the
  /// status cell goes with the cache.
  GitColumns columns;
  /// The git questions about the entries of one directory, made once per listed directory
  /// (on the calling thread) and then asked by every job of its entries.
  std::function<std::shared_ptr<const fs::feature::GitDirectoryLookup>(const fs::DirListing&)>
      directory;
  /// What tells git-ignored entries of tree directories (when the filter hides them).
  const fs::GitIgnoreCheck* ignore = nullptr;
};

/// What `render_details` draws, and how. The borrowed values must outlive the call.
struct DetailsRenderer {
  /// Present when the listing recurses; tree directories are opened only with its `tree`.
  std::optional<options::RecurseOptions> recursion;
  /// The list, examined (`fs::examine`), in the caller's order, which decides ties.
  std::vector<fs::FileEntry> files;
  const theme::Theme* theme = nullptr;
  const options::FileStyleOptions* file_style = nullptr;
  const options::DetailsOptions* options = nullptr;
  /// What the cells of a table share for the run; needed when `options` have a table.
  const ListingEnvironment* environment = nullptr;
  /// Orders every level of rows.
  fs::SortSettings sort;
  /// Thins out the entries of tree directories once read.
  const fs::ChildFilter* children = nullptr;
  /// How tree directories are read; each one's `deref_links` is its own record's, and the
  /// git-ignore test asks `git.ignore`.
  fs::DirWalkSettings tree_walk;
  /// The directory `files` were read from; none for path arguments.
  std::shared_ptr<const fs::DirListing> directory;
  /// Git-ignored entries of tree directories are left out as `tree_walk` says.
  DetailsGit git;
  /// The host part of hyperlinks.
  std::string_view host_name;
  /// What the entries of tree directories are examined for.
  fs::ExamineNeeds needs;
  /// `files` are already sorted by `sort`: sorting them again would change nothing unless
  /// the order is reversed (which turns ties back).
  bool files_sorted = false;
  /// Instead of `files`, the entries of `directory`, read here as the run step reads a
  /// directory (with these settings, thinned out by `children`, sorted) and then ordered as
  /// every list is: the records of a large directory then never all exist at once, only
  /// their rows.
  std::optional<fs::DirWalkSettings> read_directory;
  /// With `read_directory`: the entries that are themselves directories (not links to
  /// them, not "." or "..") are opened for the run step to walk next.
  bool open_subdirectories = false;
  /// With `open_subdirectories`: the sub-directories are only noted, not opened, for the
  /// caller to open when it needs them (`PreparedDetails::unopened_subdirectories`).
  bool defer_opening = false;
  /// The workers that read, examine, sort and render: the listing's own, which it hands down.
  std::reference_wrapper<WorkerPool> pool;
  /// Where the rows of a list without a table (the tree's names alone) are written while the
  /// walk makes them, in order, so that what waits is the directories in flight rather than
  /// the whole tree. Nothing else may be written there until the rows are. With a table the
  /// widths need every row first, and this is not used.
  text::TextSink* stream = nullptr;
};

/// A sub-directory met in a directory that `prepare_details` read: opened, or the error of
/// opening it.
struct OpenedSubdirectory {
  std::string path;
  fs::IoResult<std::shared_ptr<const fs::DirListing>> listing;
};

/// The rows of one list, made and put in order, waiting to be written.
class PreparedDetails {
 public:
  /// `has_files`: whether `rows` hold a file's row (not only a header).
  PreparedDetails(std::optional<Table> table, std::vector<DetailsRow> rows, bool has_files,
                  const theme::Theme& theme);

  /// With `read_directory`: the error that stopped the reading of a directory left unread
  /// until now (`fs::open_dir_entries`); then there is nothing else.
  std::optional<fs::IoError> read_error;
  /// With `read_directory`: the entries that could not be examined, in reading order.
  std::vector<fs::DirEntryError> entry_errors;
  /// With `open_subdirectories`: in the order the run step sorted the entries.
  std::vector<OpenedSubdirectory> subdirectories;
  /// With `defer_opening`: the records of the sub-directories instead, in that same order.
  std::vector<fs::FileEntry> unopened_subdirectories;
  /// The workers that render a long list in chunks; without them it is rendered here.
  WorkerPool* pool = nullptr;

  /// The rows, header and tree rows too.
  std::size_t size() const { return rows_.size(); }
  /// False when the list had no file (only a header row, if any).
  bool has_files() const { return has_files_; }
  /// True when a tree directory or one of its entries could not be read: its error row is
  /// among the rows.
  bool shows_errors() const { return shows_errors_; }
  void set_shows_errors(bool shows) { shows_errors_ = shows; }
  /// Writes every row as one line; returns the first write error.
  std::error_code write(text::TextSink& out);
  /// The rows follow rows already streamed, which left the tree in state `indent`, or
  /// `error` if streaming them failed (then `write` returns it and writes nothing).
  void follow_streamed(TreeIndent indent, std::error_code error) {
    indent_ = std::move(indent);
    stream_error_ = error;
  }
  /// Text made already, written before the rows.
  void hold_text(std::string text) { held_ = std::move(text); }

 private:
  bool has_files_ = false;
  bool shows_errors_ = false;
  std::optional<Table> table_;
  std::vector<DetailsRow> rows_;
  const theme::Theme* theme_;
  TreeIndent indent_;
  std::error_code stream_error_;
  std::string held_;
};

/// Makes every row of the list (and of its tree), on the workers, and orders them.
PreparedDetails prepare_details(DetailsRenderer renderer);

/// `prepare_details`, then every row written as one line each; returns the first write
/// error. With a table and `header`, an empty list writes the header alone; otherwise an
/// empty list writes nothing.
std::error_code render_details(DetailsRenderer renderer, text::TextSink& out);

/// The header row: "Name" in the header style after the table's header cells.
DetailsRow make_header_row(const theme::Theme& theme, const TableRow& header_cells);

/// "<" the path (invalid UTF-8 as U+FFFD) ": " the error's message ">", or without a path
/// "<" the message ">", in the `or` style; control characters escaped as in names.
DetailsRow error_row(const theme::Theme& theme, const fs::IoError& error, std::size_t depth,
                     bool last, std::optional<std::string_view> path);

/// The attribute's name, "=\"", its value and "\"" in the `xa` style; control characters
/// escaped as in names, since anyone who may write a file may label it.
DetailsRow attribute_row(const theme::Theme& theme, const fs::ExtendedAttribute& attribute,
                         std::size_t depth, bool last);

/// What the table shows of an examined `file`, read from its record; `attributes` are the
/// file's extended attributes, where its security context is found (the facts view it).
FileFacts file_facts(const fs::FileEntry& file,
                     const std::vector<fs::ExtendedAttribute>& attributes);

/// Has the git status of `file` asked through `directory`, the questions of the directory it
/// was read from (by its raw name), unless it is a path argument or "." or "..".
void ask_git_through(FileFacts& facts, const fs::FileEntry& file,
                     const fs::feature::GitDirectoryLookup* directory);

/// Whether the permissions cell carries the attribute marker: two or more attributes, or one
/// that is not the security context shown apart from them (`secattr`).
bool attribute_marker(const std::vector<fs::ExtendedAttribute>& attributes, bool secattr);

}  // namespace kiv::output
