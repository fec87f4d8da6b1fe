// The details and tree renderer.
#include "output/details.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <numeric>
#include <string>
#include <utility>
#include <variant>

#include "fs/sort.h"
#include "fs/walk.h"
#include "output/file_name.h"
#include "text/block_text.h"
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

// What the walk keeps of one file: its row, what little it has beside it, and the link flag
// its directory's entries are made with.
struct MadeRow {
  DetailsRow row;
  std::unique_ptr<RowExtras> extras;
  char deref_links = 0;
};

// One level of rows: what the jobs made for each file, by the file's index, and the order in
// which they are shown. `walked` counts the rows already taken, in that order.
struct Level {
  std::vector<MadeRow> made;
  std::vector<std::size_t> order;
  std::size_t walked = 0;
  std::size_t depth = 0;
  // The git questions of the directory the level was read from, when the table asks them.
  std::shared_ptr<const fs::feature::GitDirectoryLookup> git_directory;
  // With a table: the widest cell of each column among the level's rows, raised by the jobs
  // as they make them, so that the rows need no second pass to be measured.
  std::unique_ptr<std::atomic<std::size_t>[]> widths;
  // With a table: set by the job of a row that has something beside it (attributes, errors,
  // a directory to open). A level without any is taken whole, its rows moved on the workers.
  std::unique_ptr<std::atomic<bool>> extras;
};

// Tree directories made ahead of their turn, so that the workers make several small ones at
// once instead of each waiting for the calling thread: a run of them of this many entries in
// all. What waits is bounded by it, not by the size of the tree.
constexpr std::size_t kAheadEntries = 32 * 1024;

// How far the jobs of a tree without a table run ahead of the directory being written: this
// many directories handed out and not yet written, while the texts made and not yet written
// stay under this many bytes in all. The directory written next is made whatever they hold.
constexpr std::size_t kTreeAheadDirectories = 256;
constexpr std::size_t kTreeAheadBytes = 512u << 10;
// What the record of a tree directory still to be made is counted as among them.
constexpr std::size_t kTreeHeldPerNode = 1024;
// And while what the directories being made are guessed to take, with those texts, stays
// under this. A job's peak is guessed from the size the file system gives its directory
// before it is read: ext4, xfs and tmpfs give some 20 to 50 bytes per entry, btrfs twice the
// names' lengths, and a job holds some 150 to 300 bytes per entry while it reads, examines
// and renders them.
constexpr std::size_t kTreeMakingBytes = 16u << 20;
constexpr std::size_t kTreeMakingPerDirectoryByte = 5;

// Lines rendered by one job, and the jobs whose text waits at once.
constexpr std::size_t kChunkRows = 1024;
constexpr std::size_t kGroupChunks = 16;
// The text of a tree directory without a table is cut every this many rows, so that it is
// written in pieces of a bounded size.
constexpr std::size_t kStreamRows = kChunkRows * 4;

// Writes the lines of `lines` in order; `after`, when given, gets the tree's state after the
// last. A long list is rendered by the workers, a group of chunks at a time: what waits is
// two groups' text, not the whole list's. While the workers make one group, one job writes
// the group made before it, so that a slow reader of the output does not hold the rendering
// up. Each chunk starts from the tree's state at its first row, found by one pass over the
// rows' depths.
std::error_code write_lines(RowIterator& lines, WorkerPool* pool, text::TextSink& out,
                            TreeIndent* after) {
  if (pool && lines.size() >= 2 * kChunkRows) {
    const std::vector<TreeIndent> indents = lines.indents_every(kChunkRows, after);
    const std::size_t total = lines.size();
    const std::size_t most_chunks = std::min(kGroupChunks, (total + kChunkRows - 1) / kChunkRows);
    std::array<std::vector<std::string>, 2> texts{std::vector<std::string>(most_chunks),
                                                  std::vector<std::string>(most_chunks)};
    // The chunks of the group made last, in `texts[made]`, that wait to be written.
    std::size_t waiting = 0;
    std::size_t made = 1;
    std::error_code error;
    for (std::size_t done = 0; done < total || waiting > 0;) {
      const std::size_t rows = std::min(total - done, kChunkRows * kGroupChunks);
      const std::size_t chunks = (rows + kChunkRows - 1) / kChunkRows;
      const std::size_t making = 1 - made;
      // Job 0 writes the waiting group, if there is one; the others make the next.
      const std::size_t writer = waiting > 0 ? 1 : 0;
      pool->for_each_index(
          writer + chunks,
          [&](std::size_t job) {
            if (job < writer) {
              // Each chunk is let go once written: where `out` keeps the text, the list is
              // held once and a chunk, not twice.
              for (std::size_t c = 0; c < waiting; ++c) {
                if (!error)
                  error = out.write(texts[made][c]);
                std::string().swap(texts[made][c]);
              }
              return;
            }
            const std::size_t c = job - writer;
            const std::size_t begin = done + c * kChunkRows;
            lines.render_range(begin, std::min(done + rows, begin + kChunkRows), texts[making][c],
                               indents[begin / kChunkRows]);
          },
          2);
      if (error)
        return error;
      waiting = chunks;
      made = making;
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
  Once,   ///< by the sort settings: a level of the tree
  Twice,  ///< as a directory listed alone, whose order a reversed sort turns again
};

// The rows of one call: the jobs that make them and the walk that puts them in order.
class DetailsWalk {
 public:
  explicit DetailsWalk(DetailsRenderer& request)
      : request_(request), pool_(request.pool.get()), sorts_(fs::sort_moves_files(request.sort)) {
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
    if (read_error_) {
      PreparedDetails failed(std::nullopt, {}, false, *request_.theme);
      failed.read_error = read_error_;
      return failed;
    }
    widen_to(levels.back());
    const bool has_files = !levels.back().order.empty();
    if (stream_) {
      PreparedDetails prepared = stream_tree(std::move(levels.back()), has_files);
      prepared.entry_errors = std::move(entry_errors);
      prepared.subdirectories = std::move(subdirectories);
      prepared.unopened_subdirectories = std::move(unopened);
      return prepared;
    }
    bool shows_errors = false;
    make_room(rows, levels.back().order.size());
    if (levels.back().extras && !levels.back().extras->load(std::memory_order_relaxed))
      take_whole(levels.back(), rows);
    while (!levels.empty()) {
      Level& level = levels.back();
      if (level.walked == level.order.size()) {
        levels.pop_back();
        continue;
      }
      const std::size_t index = level.order[level.walked++];
      const bool last = level.walked == level.order.size();
      const std::size_t depth = level.depth;
      DetailsRow& row = level.made[index].row;
      row.last = last;
      rows.push_back(std::move(row));
      row = DetailsRow();
      const std::unique_ptr<RowExtras> extras = std::move(level.made[index].extras);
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
    prepared.entry_errors = std::move(entry_errors);
    prepared.subdirectories = std::move(subdirectories);
    prepared.unopened_subdirectories = std::move(unopened);
    prepared.pool = &pool_;
    return prepared;
  }

 private:
  // A tree directory of a tree without a table, made by a job of its own: the rows below its
  // entry's row (its entry's attributes and errors, then its own entries) as text, cut where a
  // tree directory inside it goes, whose job makes what goes there.
  struct TreeNode {
    explicit TreeNode(text::BlockStore& store) : text(store) {}

    struct Piece {
      std::size_t end;  ///< where its text ends in the node's
      std::unique_ptr<TreeNode> child;
    };
    // Its entry's extras (the record to open, attributes), its depth and link flag, and the
    // tree's state after its row.
    RowExtras extras;
    std::size_t depth = 0;
    bool deref_links = false;
    TreeIndent indent;
    // Made by the job; read by the writing thread once `done` is set.
    text::BlockText text;
    std::vector<Piece> pieces;
    bool shows_errors = false;
    std::atomic<bool> done{false};
    // The writing thread's own: what it is guessed to take while it is made, and its text
    // written so far.
    std::size_t making_bytes = 0;
    bool submitted = false;
    std::size_t written = 0;
  };

  // Renders `pending` from `indent` onto the text of `node`, ending a piece that `child`
  // follows.
  void cut(std::vector<DetailsRow>& pending, TreeIndent& indent, TreeNode& node,
           std::unique_ptr<TreeNode> child) const {
    if (!pending.empty()) {
      RowIterator lines(*request_.theme, std::move(pending));
      lines.continue_from(std::move(indent));
      TableLine line;
      while (lines.next(line)) {
        line.text.push_back('\n');
        (void)node.text.write(line.text);
      }
      indent = lines.indent();
      pending = std::vector<DetailsRow>();
    }
    if (child)
      child->indent = indent;
    node.pieces.push_back({node.text.size(), std::move(child)});
  }

  // The rows of an ordered level after `pending`, as pieces of `node`: each tree directory in
  // it starts a node of its own; other rows' attributes follow them.
  void cut_level(Level& level, std::vector<DetailsRow>& pending, TreeIndent& indent,
                 TreeNode& node) const {
    for (std::size_t at = 0; at < level.order.size(); ++at) {
      MadeRow& made = level.made[level.order[at]];
      made.row.last = at + 1 == level.order.size();
      pending.push_back(std::move(made.row));
      const std::unique_ptr<RowExtras> extras = std::move(made.extras);
      if (!extras)
        continue;
      if (extras->to_open || extras->directory) {
        auto child = std::make_unique<TreeNode>(*blocks_);
        child->extras = std::move(*extras);
        child->depth = level.depth;
        child->deref_links = made.deref_links != 0;
        if (child->extras.to_open) {
          const std::uint64_t size = child->extras.to_open->metadata().size;
          child->making_bytes =
              static_cast<std::size_t>(std::min<std::uint64_t>(size, std::size_t{1} << 40)) *
              kTreeMakingPerDirectoryByte;
        }
        cut(pending, indent, node, std::move(child));
        continue;
      }
      const std::size_t attributes = extras->attributes.size();
      for (std::size_t i = 0; i < attributes; ++i)
        pending.push_back(attribute_row(*request_.theme, extras->attributes[i], level.depth + 1,
                                        i + 1 == attributes));
      if (pending.size() >= kStreamRows)
        cut(pending, indent, node, nullptr);
    }
    if (!pending.empty())
      cut(pending, indent, node, nullptr);
  }

  // The job of a tree directory: opened and read, and its rows cut into pieces.
  void make_node(TreeNode& node) const {
    RowExtras& extras = node.extras;
    std::optional<Level> children;
    if (open_child(extras))
      children = read_child_at(node.depth, node.deref_links, extras);
    const bool shows_children = children && !children->order.empty();
    std::vector<DetailsRow> pending;
    const std::size_t attributes = extras.attributes.size();
    const std::size_t errors = extras.errors.size();
    node.shows_errors = errors != 0;
    // Below a file that shows children, they close the level; otherwise its last row does.
    for (std::size_t i = 0; i < attributes; ++i) {
      const bool closes = !shows_children && i + 1 == attributes && errors == 0;
      pending.push_back(
          attribute_row(*request_.theme, extras.attributes[i], node.depth + 1, closes));
    }
    for (std::size_t i = 0; i < errors; ++i) {
      const ErrorRecord& error = extras.errors[i];
      const bool closes = !shows_children && i + 1 == errors;
      std::optional<std::string_view> path;
      if (error.path)
        path = *error.path;
      pending.push_back(error_row(*request_.theme, error.error, node.depth + 1, closes, path));
    }
    extras = RowExtras();
    TreeIndent indent = std::move(node.indent);
    if (shows_children)
      cut_level(*children, pending, indent, node);
    else if (!pending.empty())
      cut(pending, indent, node, nullptr);
  }

  // The tree whose top level is `top`, written to the stream as its directories are made:
  // each a job on the workers, a bounded number of them ahead of the one being written. The
  // last piece waits for `write`, with the rows a prepared list holds.
  PreparedDetails stream_tree(Level top, bool has_files) {
    struct Frame {
      std::unique_ptr<TreeNode> node;
      std::size_t next = 0;
    };
    text::BlockStore blocks;
    blocks_ = &blocks;
    std::vector<Frame> frames;
    // The piece written last, not yet out, and the node that holds it once its frame is gone.
    TreeNode* held = nullptr;
    std::size_t held_end = 0;
    std::unique_ptr<TreeNode> keep;
    bool shows_errors = false;
    {
      auto top_node = std::make_unique<TreeNode>(blocks);
      std::vector<DetailsRow> pending;
      TreeIndent indent;
      cut_level(top, pending, indent, *top_node);
      frames.push_back({std::move(top_node)});
    }
    // Declared after what the jobs touch: its end waits for them.
    JobGroup group(pool_);
    // Directories handed out and not written, and of those the ones still being made: one
    // per worker and one more.
    std::size_t in_flight = 0;
    std::atomic<std::size_t> making{0};
    // The bytes of the made texts not yet written and of the records of the directories
    // they hold, the top level's among them.
    const auto held_by = [](const TreeNode& node) {
      const std::size_t children = static_cast<std::size_t>(
          std::count_if(node.pieces.begin(), node.pieces.end(),
                        [](const auto& piece) { return piece.child != nullptr; }));
      return node.text.size() + children * kTreeHeldPerNode;
    };
    std::atomic<std::size_t> held_bytes{held_by(*frames.back().node)};
    // What the directories being made are guessed to take (their `making_bytes`).
    std::atomic<std::size_t> making_bytes{0};
    const auto submit = [&](TreeNode& node) {
      node.submitted = true;
      ++in_flight;
      making.fetch_add(1);
      making_bytes.fetch_add(node.making_bytes);
      group.submit([this, &node, &making, &held_bytes, &making_bytes, &held_by] {
        make_node(node);
        held_bytes.fetch_add(held_by(node));
        making_bytes.fetch_sub(node.making_bytes);
        making.fetch_sub(1);
        node.done.store(true, std::memory_order_release);
      });
    };
    const auto room = [&] {
      const std::size_t made = held_bytes.load();
      return in_flight < kTreeAheadDirectories && making.load() < pool_.size() + 1 &&
             made < kTreeAheadBytes && made + making_bytes.load() < kTreeMakingBytes;
    };
    const auto fill = [&](std::vector<TreeNode::Piece>& pieces, std::size_t from,
                          const auto& self) -> bool {
      for (std::size_t i = from; i < pieces.size(); ++i) {
        TreeNode* node = pieces[i].child.get();
        if (!node)
          continue;
        if (!node->submitted) {
          if (!room())
            return false;
          submit(*node);
        } else if (node->done.load(std::memory_order_acquire)) {
          if (!self(node->pieces, 0, self))
            return false;
        }
      }
      return true;
    };
    while (!frames.empty() && !stream_error_) {
      Frame& frame = frames.back();
      TreeNode& at = *frame.node;
      if (frame.next == at.pieces.size()) {
        if (held == &at)
          keep = std::move(frame.node);
        frames.pop_back();
        continue;
      }
      TreeNode::Piece& piece = at.pieces[frame.next++];
      // One piece behind: the last is written with the rows that `write` writes.
      if (held && (held != &at || held_end != piece.end)) {
        stream_error_ = held->text.write_to(*stream_, held_end);
        held_bytes.fetch_sub(held_end - held->written);
        held->written = held_end;
      }
      held = &at;
      held_end = piece.end;
      if (!piece.child)
        continue;
      std::unique_ptr<TreeNode> node = std::move(piece.child);
      held_bytes.fetch_sub(kTreeHeldPerNode);
      if (!node->submitted)
        submit(*node);
      // Each directory made while this one is awaited makes room for the next to hand out.
      for (;;) {
        for (std::size_t k = frames.size(); k-- > 0;) {
          if (!fill(frames[k].node->pieces, frames[k].next, fill))
            break;
        }
        const std::size_t was_making = making.load();
        group.wait_until([&] {
          return node->done.load(std::memory_order_acquire) || making.load() < was_making;
        });
        if (node->done.load(std::memory_order_acquire))
          break;
      }
      --in_flight;
      shows_errors = shows_errors || node->shows_errors;
      frames.push_back({std::move(node)});
    }
    group.wait();
    std::string last;
    if (held && !stream_error_) {
      text::StringSink sink(last);
      (void)held->text.write_to(sink, held_end);
    }
    PreparedDetails prepared(std::nullopt, {}, has_files, *request_.theme);
    prepared.set_shows_errors(shows_errors);
    prepared.follow_streamed(TreeIndent(), stream_error_);
    prepared.hold_text(std::move(last));
    prepared.pool = &pool_;
    return prepared;
  }

  // Moves every row of `level`, which has nothing beside its rows, to the end of `rows` in
  // the order shown, on the workers: the rows lie in the order they were read.
  void take_whole(Level& level, std::vector<DetailsRow>& rows) const {
    const std::size_t first = rows.size();
    const std::size_t count = level.order.size() - level.walked;
    rows.resize(first + count);
    constexpr std::size_t kShare = 4096;
    pool_.for_each_index((count + kShare - 1) / kShare,
                         [&](std::size_t k) {
                           const std::size_t end = std::min(count, (k + 1) * kShare);
                           for (std::size_t i = k * kShare; i < end; ++i) {
                             DetailsRow& row = level.made[level.order[level.walked + i]].row;
                             row.last = i + 1 == count;
                             rows[first + i] = std::move(row);
                           }
                         },
                         2);
    level.walked += count;
  }

  // Room for `more` rows ahead of them: a list of rows is never copied to grow by one level.
  void make_room(std::vector<DetailsRow>& rows, std::size_t more) const {
    const std::size_t needed = rows.size() + more;
    if (needed > rows.capacity())
      rows.reserve(rows.empty() ? needed : std::max(needed, 2 * rows.capacity()));
  }

  // A level whose rows are measured as they are made, when there is a table.
  Level new_level() const {
    Level level;
    if (table_) {
      level.widths = std::make_unique<std::atomic<std::size_t>[]>(table_->widths.size());
      level.extras = std::make_unique<std::atomic<bool>>(false);
    }
    return level;
  }

  // Raises the table's widths to fit every row of `level`, on the calling thread; the rows of
  // a long level are measured on the workers, each its share, and the shares merged. A level
  // measured as its rows were made gives its widths at once.
  void widen_to(const Level& level) {
    if (!table_)
      return;
    std::vector<std::size_t>& widths = table_->widths;
    if (level.widths) {
      for (std::size_t i = 0; i < widths.size(); ++i)
        widths[i] = std::max(widths[i], level.widths[i].load(std::memory_order_relaxed));
      return;
    }
    constexpr std::size_t kShare = 4096;
    const std::size_t shares = (level.made.size() + kShare - 1) / kShare;
    if (shares < 2) {
      for (const MadeRow& made : level.made)
        widen_columns(widths, made.row);
      return;
    }
    std::vector<std::vector<std::size_t>> found(shares, std::vector<std::size_t>(widths.size()));
    pool_.for_each_index(
        shares,
        [&](std::size_t k) {
          const std::size_t end = std::min(level.made.size(), (k + 1) * kShare);
          for (std::size_t i = k * kShare; i < end; ++i)
            widen_columns(found[k], level.made[i].row);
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
    return read_child_at(level.depth, level.made[index].deref_links != 0, extras);
  }

  // The level below a row at `depth` whose tree directory `extras` holds, opened.
  Level read_child_at(std::size_t depth, bool deref_links, RowExtras& extras) const {
    fs::DirWalkSettings settings = request_.tree_walk;
    settings.deref_links = deref_links;
    settings.git_cache = ignore_;
    std::vector<fs::DirEntryError> failed;
    Level children = read_level(std::move(extras.directory), settings, depth + 1, Sorting::Once,
                                failed, nullptr);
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
      const RowExtras* extras = level.made[level.order[at]].extras.get();
      if (extras && !extras->children && (extras->directory || extras->to_open))
        next.push_back(level.order[at]);
    }
    if (next.size() < 2)
      return;
    pool_.for_each_index(
        next.size(), [&](std::size_t k) { (void)open_child(*level.made[next[k]].extras); }, 2);
    std::vector<std::size_t> run;
    std::size_t entries = 0;
    for (const std::size_t i : next) {
      const RowExtras& extras = *level.made[i].extras;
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
          RowExtras& extras = *level.made[run[k]].extras;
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

  // The work of one examined file, on a worker: its cells made and its name painted, its
  // directory noted when the tree or the run step goes into it. The record is gone when the
  // job ends; what the walk needs of it is in the row it makes.
  MadeRow made_row(const fs::FileEntry& file, const Level& level, bool open_subdirectory) const {
    const options::DetailsOptions& options = *request_.options;
    std::vector<fs::ExtendedAttribute> attributes;
    if (table_ || options.xattr)
      attributes = file.extended_attributes();
    std::optional<FileFacts> facts;
    bool marker = false;
    if (table_) {
      marker = attribute_marker(attributes, options.secattr);
      facts = file_facts(file, attributes);
      ask_git_through(*facts, file, level.git_directory.get());
    }
    NamePainter painter =
        name_painter_for(file, *request_.file_style, *request_.theme, request_.host_name);
    painter.show_link_target = true;
    painter.show_mount_details = options.mounts;
    std::vector<text::StyledText> pieces;
    paint_name_borrowed(painter, pieces);
    const StyledCell name = cell_from_pieces(std::move(pieces));
    MadeRow made{table_ ? file_row(*table_, *facts, marker, name, level.depth)
                        : DetailsRow(name, nullptr, level.depth, false),
                 nullptr, static_cast<char>(file.deref_links())};
    if (level.widths) {
      const std::size_t count = std::min(table_->widths.size(), made.row.cell_count());
      for (std::size_t i = 0; i < count; ++i) {
        const std::size_t width = made.row.cell_width(i);
        std::atomic<std::size_t>& widest = level.widths[i];
        std::size_t seen = widest.load(std::memory_order_relaxed);
        while (width > seen &&
               !widest.compare_exchange_weak(seen, width, std::memory_order_relaxed)) {
        }
      }
    }
    const auto extras = [&]() -> RowExtras& {
      if (!made.extras) {
        made.extras = std::make_unique<RowExtras>();
        if (level.extras)
          level.extras->store(true, std::memory_order_relaxed);
      }
      return *made.extras;
    };
    if (options.xattr && !attributes.empty())
      extras().attributes = std::move(attributes);
    // The run step's recursion: a directory itself (never a link to one), and not "." or "..".
    if (open_subdirectory && file.metadata().is_directory() && !file.is_dot_entry()) {
      if (request_.defer_opening)
        extras().unopened_subdirectory = file;
      else
        extras().subdirectory = OpenedSubdirectory{std::string(file.path()), file.to_dir()};
    }
    if (!opens(file, level.depth))
      return made;
    log::trace(kLog, "matching on to_dir");
    extras().to_open = file;
    return made;
  }

  // The tree goes into a directory (never a link to one) above the depth limit.
  bool opens(const fs::FileEntry& file, std::size_t depth) const {
    const std::optional<options::RecurseOptions>& recursion = request_.recursion;
    return recursion && recursion->tree && file.metadata().is_directory() &&
           (!recursion->max_depth || depth < *recursion->max_depth);
  }

  // The order of a level of files given from the places their jobs made.
  void order_level(Level& level, std::vector<fs::SortPlace>& places, bool sort) const {
    if (!sort || !sorts_) {
      level.order.resize(level.made.size());
      std::iota(level.order.begin(), level.order.end(), std::size_t{0});
      return;
    }
    level.order = fs::sorted_order(request_.sort, places, &pool_);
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
          RowExtras* extras = level.made[i].extras.get();
          if (extras && extras->subdirectory)
            subdirectories.push_back(std::move(*extras->subdirectory));
          if (extras && extras->unopened_subdirectory)
            unopened.push_back(std::move(*extras->unopened_subdirectory));
        }
      }
      return level;
    }
    std::vector<fs::FileEntry>& files = request_.files;
    Level level = new_level();
    level.made.resize(files.size());
    if (request_.directory)
      level.git_directory = git_directory_of(*request_.directory);
    const bool sort = fs::sorting_again_changes(request_.sort, request_.files_sorted);
    std::vector<fs::SortPlace> places(sort ? files.size() : 0);
    pool_.for_each_index(files.size(), [&](std::size_t i) {
      const fs::FileEntry file = fs::examine(std::move(files[i]), request_.needs);
      if (sort)
        places[i] = fs::sort_place(request_.sort, file);
      level.made[i] = made_row(file, level, false);
    });
    // The records are gone; so goes the room they took.
    std::vector<fs::FileEntry>().swap(files);
    order_level(level, places, sort);
    return level;
  }

  // The entries of a directory at `depth`, read with `settings`, thinned out by `children`
  // and ordered (by the one walk of every view); the entries that cannot be examined go to
  // `entry_errors`, in reading order. `first_order` gets the order the run step enters them.
  Level read_level(std::shared_ptr<const fs::DirListing> listing,
                   const fs::DirWalkSettings& settings, std::size_t depth, Sorting sorting,
                   std::vector<fs::DirEntryError>& entry_errors,
                   std::vector<std::size_t>* first_order) const {
    Level level = new_level();
    level.git_directory = git_directory_of(*listing);
    level.depth = depth;
    const bool open_subdirectories = depth == 0 && request_.open_subdirectories;
    const fs::WalkRules rules{.sort = &request_.sort,
                              .children = request_.children,
                              .reading = settings,
                              .needs = request_.needs,
                              .listed_alone = sorting == Sorting::Twice,
                              .keeps_reading_order = true};
    fs::WalkedDirectory<MadeRow> walked = fs::walk_directory(
        std::move(listing), rules, pool_,
        [&](fs::FileEntry file) { return made_row(file, level, open_subdirectories); });
    if (walked.read_error)
      read_error_ = walked.read_error;
    for (fs::DirEntryError& error : walked.problems)
      entry_errors.push_back(std::move(error));
    const std::size_t count = walked.entries.size();
    if (first_order) {
      first_order->resize(count);
      for (std::size_t i = 0; i < count; ++i)
        (*first_order)[i] = walked.walked(i);
    }
    level.made = std::move(walked.entries);
    // The rows are taken in the order shown from where they were made.
    if (!walked.order.empty()) {
      level.order = std::move(walked.order);
    } else {
      level.order.resize(count);
      std::iota(level.order.begin(), level.order.end(), std::size_t{0});
    }
    return level;
  }

  DetailsRenderer& request_;
  WorkerPool& pool_;
  const bool sorts_;
  const fs::GitIgnoreCheck* ignore_ = nullptr;
  std::optional<Table> table_;
  text::TextSink* stream_ = nullptr;
  // Where the streamed tree's texts take their blocks.
  text::BlockStore* blocks_ = nullptr;
  // The error that stopped the streamed rows.
  std::error_code stream_error_;
  // The error that stopped the reading of a directory read only by its walk.
  mutable std::optional<fs::IoError> read_error_;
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
  if (!held_.empty()) {
    if (std::error_code error = out.write(held_))
      return error;
    std::string().swap(held_);
  }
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
