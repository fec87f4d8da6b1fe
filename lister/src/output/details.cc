// The details and tree renderer.
#include "output/details.h"

#include <algorithm>
#include <numeric>
#include <string>
#include <utility>
#include <variant>

#include "fs/sort.h"
#include "output/file_name.h"
#include "text/escape.h"
#include "text/logger.h"
#include "text/utf8.h"

namespace kiv::output {

namespace {

constexpr std::string_view kLog = "kiv::output::details";

// An error met while opening a tree directory (no path) or reading one of its entries.
struct ErrorRecord {
  fs::IoError error;
  std::optional<std::string> path;
};

// What few rows have beside their own line: attribute rows, error rows, an opened tree
// directory, a sub-directory opened for the run step, or (for an entry of a directory being
// read) the error of examining it. Kept apart, so that the many rows with none of them cost
// one null pointer.
struct Level;
struct RowExtras {
  std::vector<fs::ExtendedAttribute> attributes;
  std::vector<ErrorRecord> errors;
  std::shared_ptr<const fs::DirListing> directory;
  // A tree directory still to be opened: opened when the walk comes near its row, so that
  // what waits is the entries of the directories about to be shown, not of the whole tree.
  std::optional<fs::FileEntry> to_open;
  std::optional<OpenedSubdirectory> subdirectory;
  std::optional<fs::FileEntry> unopened_subdirectory;
  std::optional<fs::DirEntryError> entry_error;
  // The tree directory's own level, when it was made ahead of its turn (`directory` is then
  // gone, its entry errors already among `errors`).
  std::unique_ptr<Level> children;
};

// One level of rows: what the jobs made for each file, by the file's index, and the order in
// which they are shown. `walked` counts the rows already taken, in that order.
struct Level {
  std::vector<DetailsRow> rows;
  std::vector<std::unique_ptr<RowExtras>> extras;
  // Per file, the link flag its directory's entries are made with.
  std::vector<char> deref_links;
  std::vector<std::size_t> order;
  std::size_t walked = 0;
  std::size_t depth = 0;
  // The git questions of the directory the level was read from, when the table asks them.
  std::shared_ptr<const fs::feature::GitDirectoryLookup> git_directory;

  void resize(std::size_t count) {
    rows.resize(count);
    extras.resize(count);
    deref_links.resize(count);
  }
};

RowExtras& extras_of(Level& level, std::size_t i) {
  if (!level.extras[i])
    level.extras[i] = std::make_unique<RowExtras>();
  return *level.extras[i];
}

// Tree directories made ahead of their turn, so that the workers make several small ones at
// once instead of each waiting for the calling thread: a run of them of this many entries in
// all. What waits is bounded by it, not by the size of the tree.
constexpr std::size_t kAheadEntries = 32 * 1024;

// Lines rendered by one job, and the jobs whose text waits at once.
constexpr std::size_t kChunkRows = 1024;
constexpr std::size_t kGroupChunks = 16;
// A tree without a table is written every this many rows while it is walked: a short group
// of chunks, since its rows and their text are what waits.
constexpr std::size_t kStreamRows = kChunkRows * 4;

// Writes the lines of `lines` in order; `after`, when given, gets the tree's state after the
// last. A long list is rendered by the workers, a group of chunks at a time: what waits is
// one group's text, not the whole list's. Each chunk starts from the tree's state at its
// first row, found by one pass over the rows' depths.
std::error_code write_lines(RowIterator& lines, WorkerPool* pool, text::TextSink& out,
                            TreeIndent* after) {
  if (pool && lines.size() >= 2 * kChunkRows) {
    const std::vector<TreeIndent> indents = lines.indents_every(kChunkRows, after);
    const std::size_t total = lines.size();
    std::vector<std::string> texts(std::min(kGroupChunks, (total + kChunkRows - 1) / kChunkRows));
    std::size_t done = 0;
    while (done < total) {
      const std::size_t rows = std::min(total - done, kChunkRows * kGroupChunks);
      const std::size_t chunks = (rows + kChunkRows - 1) / kChunkRows;
      pool->for_each_index(
          chunks,
          [&](std::size_t c) {
            texts[c].clear();
            const std::size_t begin = done + c * kChunkRows;
            lines.render_range(begin, std::min(done + rows, begin + kChunkRows), texts[c],
                               indents[begin / kChunkRows]);
          },
          2);
      for (std::size_t c = 0; c < chunks; ++c) {
        if (std::error_code error = out.write(texts[c]))
          return error;
      }
      done += rows;
    }
    return {};
  }
  TableLine line;
  while (lines.next(line)) {
    line.text.push_back('\n');
    if (std::error_code error = out.write(line.text))
      return error;
  }
  if (after)
    *after = lines.indent();
  return {};
}

// How a level is ordered.
enum class Sorting {
  None,   ///< as given (a sorted list whose second sort would change nothing)
  Once,   ///< by the sort settings
  Twice,  ///< as a directory the run step sorted and the view sorted again
};

// The rows of one call: the jobs that make them and the walk that puts them in order.
class DetailsWalk {
 public:
  explicit DetailsWalk(DetailsRenderer& request)
      : request_(request),
        own_pool_(request.pool ? nullptr : std::make_unique<WorkerPool>(&worker_threads)),
        pool_(request.pool ? *request.pool : *own_pool_),
        sorts_(fs::sort_moves_files(request.sort)) {
    const options::DetailsOptions& options = *request.options;
    ignore_ = request.git.ignore;
    if (options.table) {
      GitColumns git = request.git.columns;
      if (!git_is_relevant()) {
        // No repository answers for this list: no git column, and tree directories are read
        // without asking git what it ignores.
        git.status = nullptr;
        ignore_ = nullptr;
      }
      table_ = new_table(*options.table, *request.theme, std::move(git), *request.environment);
    }
    if (!table_)
      stream_ = request.stream;
  }

  // Every row of the list and its tree, in order, with the table's final widths.
  PreparedDetails prepare() {
    std::vector<DetailsRow> rows;
    if (table_ && request_.options->header) {
      const std::vector<StyledCell> header = table_header_row(*table_);
      widen_columns(table_->widths, header);
      rows.push_back(make_header_row(*request_.theme, header));
    }
    std::vector<fs::DirEntryError> entry_errors;
    std::vector<OpenedSubdirectory> subdirectories;
    std::vector<fs::FileEntry> unopened;
    // Depth costs heap, not stack: the levels still being walked wait on a list of their own.
    std::vector<Level> levels;
    levels.push_back(top_level(entry_errors, subdirectories, unopened));
    widen_to(levels.back());
    const bool has_files = !levels.back().order.empty();
    bool shows_errors = false;
    make_room(rows, levels.back().order.size());
    while (!levels.empty() && !stream_error_) {
      if (stream_ && rows.size() >= kStreamRows)
        stream(rows);
      Level& level = levels.back();
      if (level.walked == level.order.size()) {
        levels.pop_back();
        continue;
      }
      const std::size_t index = level.order[level.walked++];
      const bool last = level.walked == level.order.size();
      const std::size_t depth = level.depth;
      DetailsRow& row = level.rows[index];
      row.last = last;
      rows.push_back(std::move(row));
      row = DetailsRow();
      const std::unique_ptr<RowExtras> extras = std::move(level.extras[index]);
      if (!extras)
        continue;
      std::optional<Level> children;
      if ((extras->directory || extras->to_open) && !extras->children)
        make_ahead(level, level.walked - 1);
      if (extras->children)
        children = std::move(*extras->children);
      else if (open_child(*extras))
        children = read_child(level, index, *extras);
      const bool shows_children = children && !children->order.empty();
      const std::size_t attributes = extras->attributes.size();
      const std::size_t errors = extras->errors.size();
      shows_errors = shows_errors || errors != 0;
      // Below a file that shows children, they close the level; otherwise its last row does.
      for (std::size_t i = 0; i < attributes; ++i) {
        const bool closes = !shows_children && i + 1 == attributes && errors == 0;
        rows.push_back(attribute_row(*request_.theme, extras->attributes[i], depth + 1, closes));
      }
      for (std::size_t i = 0; i < errors; ++i) {
        const ErrorRecord& error = extras->errors[i];
        const bool closes = !shows_children && i + 1 == errors;
        std::optional<std::string_view> path;
        if (error.path)
          path = *error.path;
        rows.push_back(error_row(*request_.theme, error.error, depth + 1, closes, path));
      }
      if (shows_children) {
        make_room(rows, children->order.size());
        widen_to(*children);
        levels.push_back(std::move(*children));
      }
    }
    PreparedDetails prepared(std::move(table_), std::move(rows), has_files, *request_.theme);
    prepared.set_shows_errors(shows_errors);
    prepared.follow_streamed(std::move(streamed_), stream_error_);
    prepared.entry_errors = std::move(entry_errors);
    prepared.subdirectories = std::move(subdirectories);
    prepared.unopened_subdirectories = std::move(unopened);
    // A pool of the call's own ends with it: the rows are then rendered where they are written.
    prepared.pool = request_.pool;
    return prepared;
  }

 private:
  // Room for `more` rows ahead of them: a list of rows is never copied to grow by one level.
  // A streamed list keeps the room of one group.
  void make_room(std::vector<DetailsRow>& rows, std::size_t more) const {
    if (stream_) {
      if (rows.capacity() < kStreamRows)
        rows.reserve(kStreamRows);
      return;
    }
    const std::size_t needed = rows.size() + more;
    if (needed > rows.capacity())
      rows.reserve(rows.empty() ? needed : std::max(needed, 2 * rows.capacity()));
  }

  // Writes the rows made so far to the stream and starts a new list of them.
  void stream(std::vector<DetailsRow>& rows) {
    RowIterator lines(*request_.theme, std::move(rows));
    lines.continue_from(std::move(streamed_));
    stream_error_ = write_lines(lines, &pool_, *stream_, &streamed_);
    rows = std::vector<DetailsRow>();
    make_room(rows, 0);
  }

  // Raises the table's widths to fit every row of `level`, on the calling thread; the rows of
  // a long level are measured on the workers, each its share, and the shares merged.
  void widen_to(const Level& level) {
    if (!table_)
      return;
    std::vector<std::size_t>& widths = table_->widths;
    constexpr std::size_t kShare = 4096;
    const std::size_t shares = (level.rows.size() + kShare - 1) / kShare;
    if (shares < 2) {
      for (const DetailsRow& row : level.rows)
        widen_columns(widths, row);
      return;
    }
    std::vector<std::vector<std::size_t>> found(shares, std::vector<std::size_t>(widths.size()));
    pool_.for_each_index(
        shares,
        [&](std::size_t k) {
          const std::size_t end = std::min(level.rows.size(), (k + 1) * kShare);
          for (std::size_t i = k * kShare; i < end; ++i)
            widen_columns(found[k], level.rows[i]);
        },
        2);
    for (const std::vector<std::size_t>& share : found) {
      for (std::size_t i = 0; i < widths.size(); ++i)
        widths[i] = std::max(widths[i], share[i]);
    }
  }

  // Opens the tree directory of `extras` unless it is open; false when there is none or it
  // cannot be opened (its error becomes the row's).
  bool open_child(RowExtras& extras) const {
    if (extras.directory)
      return true;
    if (!extras.to_open)
      return false;
    auto directory = extras.to_open->to_dir();
    extras.to_open.reset();
    if (!directory) {
      extras.errors.push_back({directory.error(), std::nullopt});
      return false;
    }
    extras.directory = std::move(directory).value();
    return true;
  }

  // The level of the tree directory of row `index`, its entry errors added to the row's.
  Level read_child(const Level& level, std::size_t index, RowExtras& extras) const {
    fs::DirWalkSettings settings = request_.tree_walk;
    settings.deref_links = level.deref_links[index] != 0;
    settings.git_cache = ignore_;
    std::vector<fs::DirEntryError> failed;
    Level children = read_level(std::move(extras.directory), settings, level.depth + 1,
                                Sorting::Once, failed, nullptr);
    for (fs::DirEntryError& error : failed)
      extras.errors.push_back({error.error, std::move(error.path)});
    return children;
  }

  // Makes the levels of the tree directories from walk position `from` on that fit the
  // budget, when there are two or more, on the workers at once; each is read on its worker
  // alone. Git's questions of a directory are asked where they are today, one at a time.
  void make_ahead(Level& level, std::size_t from) const {
    if (table_ && table_->git.status && request_.git.directory)
      return;
    // The next few tree directories are opened at once, then as many of them as fit the
    // budget are read.
    constexpr std::size_t kOpenedAhead = 32;
    std::vector<std::size_t> next;
    for (std::size_t at = from; at < level.order.size() && next.size() < kOpenedAhead; ++at) {
      const RowExtras* extras = level.extras[level.order[at]].get();
      if (extras && !extras->children && (extras->directory || extras->to_open))
        next.push_back(level.order[at]);
    }
    if (next.size() < 2)
      return;
    pool_.for_each_index(
        next.size(), [&](std::size_t k) { (void)open_child(*level.extras[next[k]]); }, 2);
    std::vector<std::size_t> run;
    std::size_t entries = 0;
    for (const std::size_t i : next) {
      const RowExtras& extras = *level.extras[i];
      if (!extras.directory)
        continue;
      if (entries + extras.directory->size() > kAheadEntries)
        break;
      entries += extras.directory->size();
      run.push_back(i);
    }
    if (run.size() < 2)
      return;
    pool_.for_each_index(
        run.size(),
        [&](std::size_t k) {
          RowExtras& extras = *level.extras[run[k]];
          extras.children = std::make_unique<Level>(read_child(level, run[k], extras));
        },
        2);
  }

  bool git_is_relevant() const {
    const DetailsGit& git = request_.git;
    if (!git.covers)
      return false;
    if (request_.directory)
      return git.covers(request_.directory->path);
    return std::any_of(request_.files.begin(), request_.files.end(),
                       [&](const fs::FileEntry& file) { return git.covers(file.path()); });
  }

  // The git questions of a directory's entries, asked once for all of them; none when the
  // table has no git column.
  std::shared_ptr<const fs::feature::GitDirectoryLookup> git_directory_of(
      const fs::DirListing& listing) const {
    if (!table_ || !table_->git.status || !request_.git.directory)
      return nullptr;
    return request_.git.directory(listing);
  }

  // The work of one file, on a worker: examined, its cells made and its name painted, its
  // directory opened when the tree or the run step goes into it. The record is gone when
  // the job ends; what the walk needs of it is in the level.
  void file_job(fs::FileEntry given, Level& level, std::size_t i,
                std::vector<fs::SortPlace>* places, bool open_subdirectory) const {
    const fs::FileEntry file = fs::examine(std::move(given), request_.needs);
    const options::DetailsOptions& options = *request_.options;
    std::vector<fs::ExtendedAttribute> attributes;
    if (table_ || options.xattr)
      attributes = file.extended_attributes();
    NamePainter painter =
        name_painter_for(file, *request_.file_style, *request_.theme, request_.host_name);
    painter.show_link_target = true;
    painter.show_mount_details = options.mounts;
    std::vector<text::StyledText> pieces;
    paint_name_borrowed(painter, pieces);
    const StyledCell name = cell_from_pieces(std::move(pieces));
    if (table_) {
      const bool marker = attribute_marker(attributes, options.secattr);
      FileFacts facts = file_facts(file, attributes);
      ask_git_through(facts, file, level.git_directory.get());
      level.rows[i] = file_row(*table_, facts, marker, name, level.depth);
    } else {
      level.rows[i] = DetailsRow(name, nullptr, level.depth, false);
    }
    level.deref_links[i] = file.deref_links();
    if (places)
      (*places)[i] = fs::sort_place(request_.sort, file);
    if (options.xattr && !attributes.empty())
      extras_of(level, i).attributes = std::move(attributes);
    // The run step's recursion: a directory itself (never a link to one), and not "." or "..".
    if (open_subdirectory && file.metadata().is_directory() && !file.is_dot_entry()) {
      if (request_.defer_opening)
        extras_of(level, i).unopened_subdirectory = file;
      else
        extras_of(level, i).subdirectory =
            OpenedSubdirectory{std::string(file.path()), file.to_dir()};
    }
    if (!opens(file, level.depth))
      return;
    log::trace(kLog, "matching on to_dir");
    extras_of(level, i).to_open = file;
  }

  // The tree goes into a directory (never a link to one) above the depth limit.
  bool opens(const fs::FileEntry& file, std::size_t depth) const {
    const std::optional<options::RecurseOptions>& recursion = request_.recursion;
    return recursion && recursion->tree && file.metadata().is_directory() &&
           (!recursion->max_depth || depth < *recursion->max_depth);
  }

  // The order of a level from the places its jobs made. With `Twice`, `first` gets the order
  // of the first sort.
  void order_level(Level& level, std::vector<fs::SortPlace>& places, Sorting sorting,
                   std::vector<std::size_t>* first) const {
    const fs::SortSettings& sort = request_.sort;
    if (sorting == Sorting::None || !sorts_) {
      level.order.resize(level.rows.size());
      std::iota(level.order.begin(), level.order.end(), std::size_t{0});
    } else {
      level.order = fs::sorted_order(sort, places, &pool_);
    }
    if (first)
      *first = level.order;
    if (sorting != Sorting::Twice || !fs::sorting_again_changes(sort, true))
      return;
    std::vector<fs::SortPlace> arranged;
    arranged.reserve(places.size());
    for (const std::size_t i : level.order)
      arranged.push_back(std::move(places[i]));
    const std::vector<std::size_t> again = fs::sorted_order(sort, arranged, &pool_);
    std::vector<std::size_t> order(again.size());
    for (std::size_t i = 0; i < again.size(); ++i)
      order[i] = level.order[again[i]];
    level.order = std::move(order);
  }

  Level top_level(std::vector<fs::DirEntryError>& entry_errors,
                  std::vector<OpenedSubdirectory>& subdirectories,
                  std::vector<fs::FileEntry>& unopened) {
    if (request_.read_directory) {
      std::vector<std::size_t> first;
      Level level = read_level(request_.directory, *request_.read_directory, 0, Sorting::Twice,
                               entry_errors, &first);
      if (request_.open_subdirectories) {
        for (const std::size_t i : first) {
          if (level.extras[i] && level.extras[i]->subdirectory)
            subdirectories.push_back(std::move(*level.extras[i]->subdirectory));
          if (level.extras[i] && level.extras[i]->unopened_subdirectory)
            unopened.push_back(std::move(*level.extras[i]->unopened_subdirectory));
        }
      }
      return level;
    }
    std::vector<fs::FileEntry>& files = request_.files;
    Level level;
    level.resize(files.size());
    if (request_.directory)
      level.git_directory = git_directory_of(*request_.directory);
    const bool sort = fs::sorting_again_changes(request_.sort, request_.files_sorted);
    std::vector<fs::SortPlace> places(sort ? files.size() : 0);
    pool_.for_each_index(files.size(), [&](std::size_t i) {
      file_job(std::move(files[i]), level, i, sort ? &places : nullptr, false);
    });
    // The records are gone; so goes the room they took.
    std::vector<fs::FileEntry>().swap(files);
    order_level(level, places, sort ? Sorting::Once : Sorting::None, nullptr);
    return level;
  }

  // The entries of a directory at `depth`, read with `settings`, thinned out by the filter
  // and ordered; the entries that cannot be examined go to `entry_errors`, in reading order.
  Level read_level(std::shared_ptr<const fs::DirListing> listing,
                   const fs::DirWalkSettings& settings, std::size_t depth, Sorting sorting,
                   std::vector<fs::DirEntryError>& entry_errors,
                   std::vector<std::size_t>* first_order) const {
    Level level;
    level.git_directory = git_directory_of(*listing);
    const fs::DirEntryReader reader(std::move(listing), settings);
    const std::size_t count = reader.size();
    level.depth = depth;
    level.resize(count);
    std::vector<fs::SortPlace> places(sorts_ ? count : 0);
    std::vector<char> kept(count);
    const bool open_subdirectories = depth == 0 && request_.open_subdirectories;
    pool_.for_each_index(count, [&](std::size_t k) {
      fs::DirItem item = reader.read(k);
      if (auto* failed = std::get_if<fs::DirEntryError>(&item)) {
        extras_of(level, k).entry_error = std::move(*failed);
        return;
      }
      auto& file = std::get<fs::FileEntry>(item);
      if (!fs::keeps_child(*request_.children, file))
        return;
      kept[k] = 1;
      file_job(std::move(file), level, k, sorts_ ? &places : nullptr, open_subdirectories);
    });
    // The rows that stay move up over the others, keeping their order.
    std::size_t at = 0;
    for (std::size_t k = 0; k < count; ++k) {
      std::unique_ptr<RowExtras>& extras = level.extras[k];
      if (extras && extras->entry_error) {
        entry_errors.push_back(std::move(*extras->entry_error));
        continue;
      }
      if (!kept[k])
        continue;
      if (at != k) {
        level.rows[at] = std::move(level.rows[k]);
        level.extras[at] = std::move(extras);
        level.deref_links[at] = level.deref_links[k];
        if (sorts_)
          places[at] = std::move(places[k]);
      }
      ++at;
    }
    level.resize(at);
    if (sorts_)
      places.resize(at);
    order_level(level, places, sorting, first_order);
    return level;
  }

  DetailsRenderer& request_;
  std::unique_ptr<WorkerPool> own_pool_;
  WorkerPool& pool_;
  const bool sorts_;
  const fs::GitIgnoreCheck* ignore_ = nullptr;
  std::optional<Table> table_;
  text::TextSink* stream_ = nullptr;
  // The tree's state after the rows streamed so far, and the error that stopped them.
  TreeIndent streamed_;
  std::error_code stream_error_;
};

// A row of one text, escaped as names are: runs of ordinary characters in `style`, each
// control character in its visible form in the `cc` style.
DetailsRow text_row(const theme::Theme& theme, text::TextStyle style, std::string text,
                    std::size_t depth, bool last) {
  std::vector<text::StyledText> pieces;
  text::escape_name(std::move(text), pieces, style, theme.styles.cc);
  return DetailsRow(cell_from_pieces(std::move(pieces)), nullptr, depth, last);
}

}  // namespace

PreparedDetails::PreparedDetails(std::optional<Table> table, std::vector<DetailsRow> rows,
                                 bool has_files, const theme::Theme& theme)
    : has_files_(has_files), table_(std::move(table)), rows_(std::move(rows)), theme_(&theme) {}

std::error_code PreparedDetails::write(text::TextSink& out) {
  if (stream_error_)
    return stream_error_;
  RowIterator lines = table_ ? row_iterator(*theme_, *table_, std::move(rows_))
                             : RowIterator(*theme_, std::move(rows_));
  lines.continue_from(std::move(indent_));
  return write_lines(lines, pool, out, nullptr);
}

PreparedDetails prepare_details(DetailsRenderer renderer) {
  return DetailsWalk(renderer).prepare();
}

std::error_code render_details(DetailsRenderer renderer, text::TextSink& out) {
  renderer.stream = &out;
  return prepare_details(std::move(renderer)).write(out);
}

DetailsRow make_header_row(const theme::Theme& theme, const TableRow& header_cells) {
  return DetailsRow(cell_from_str(theme.styles.hd, "Name"), &header_cells, 0, false);
}

DetailsRow error_row(const theme::Theme& theme, const fs::IoError& error, std::size_t depth,
                     bool last, std::optional<std::string_view> path) {
  std::string text = "<";
  if (path) {
    text += utf8::to_lossy(*path);
    text += ": ";
  }
  text += error.text();
  text += ">";
  return text_row(theme, theme.styles.or_, std::move(text), depth, last);
}

DetailsRow attribute_row(const theme::Theme& theme, const fs::ExtendedAttribute& attribute,
                         std::size_t depth, bool last) {
  return text_row(theme, theme.styles.xa, attribute.name + "=\"" + attribute.value + "\"", depth,
                  last);
}

FileFacts file_facts(const fs::FileEntry& file,
                     const std::vector<fs::ExtendedAttribute>& attributes) {
  FileFacts facts;
  facts.path = file.path();
  facts.own_type = file.metadata().type_bits();
  facts.permissions = file.permission_bits();
  facts.size = file.size_or_device();
  facts.blocks = file.metadata().blocks;
  facts.uid = file.effective_uid();
  facts.gid = file.effective_gid();
  facts.links = file.metadata().links;
  facts.inode = file.metadata().inode;
  facts.modified = file.time_modified();
  facts.changed = file.time_changed();
  facts.accessed = file.time_accessed();
  facts.created = file.time_created();
  facts.security_context = fs::find_security_context(attributes);
  return facts;
}

void ask_git_through(FileFacts& facts, const fs::FileEntry& file,
                     const fs::feature::GitDirectoryLookup* directory) {
  if (!directory || !file.parent_dir() || file.is_dot_entry())
    return;
  facts.git_directory = directory;
  facts.name_in_directory = file.path().substr(file.parent_dir()->name_offset());
}

bool attribute_marker(const std::vector<fs::ExtendedAttribute>& attributes, bool secattr) {
  if (attributes.size() != 1)
    return attributes.size() >= 2;
  return !(secattr && fs::find_security_context(attributes));
}

}  // namespace kiv::output
