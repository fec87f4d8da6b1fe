// The run step: every path argument examined before anything is listed, the files shown as
// one list, then each directory after its header, depth first when recursing.
#include "main/run.h"

#include <cerrno>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "fs/dir.h"
#include "fs/file.h"
#include "fs/path.h"
#include "fs/sort.h"
#include "fs/workers.h"
#include "main/list_files.h"
#include "options/dump.h"
#include "text/escape.h"
#include "text/logger.h"
#include "text/quote.h"
#include "text/sink.h"
#include "text/utf8.h"

namespace kiv::main {
namespace {

// The process ends with this when a directory argument may not be read.
constexpr int kStatusPermissionDenied = 13;

using DirList = std::vector<std::shared_ptr<const fs::DirListing>>;

// What the listing met on its way, for the exit status.
struct Trouble {
  bool unexaminable_path = false;  ///< a path argument could not be examined at all
  bool unreadable = false;         ///< an entry or a directory could not be read

  int exit_status() const { return unexaminable_path ? 2 : unreadable ? 1 : 0; }
};

// A path as it may go to a terminal: its display form with control characters escaped, as
// the header lines show it, so that no name can move the cursor or start a sequence.
std::string escaped_display_path(std::string_view path) {
  return text::escaped_text(utf8::to_lossy(path));
}

// A problem met on the way, kept as a value until it is written in its place.
struct Problem {
  enum class Kind {
    UnexaminableArgument,   ///< a path argument that cannot be examined
    UnopenableArgument,     ///< a directory argument that cannot be opened
    UnexaminableEntry,      ///< an entry of a directory that cannot be examined
    UnopenableSubdirectory  ///< a sub-directory met while recursing that cannot be opened
  };
  Kind kind;
  std::string path;
  fs::IoError error;
};

// The line a problem is reported by: arguments as they were typed (quoted), what the listing
// found in its display form.
std::string problem_line(const Problem& problem) {
  switch (problem.kind) {
    case Problem::Kind::UnexaminableArgument:
    case Problem::Kind::UnopenableArgument:
      return fmt::format("{}: {}\n", quote_os_str(problem.path), problem.error.text());
    case Problem::Kind::UnexaminableEntry:
      return fmt::format("[{}: {}]\n", escaped_display_path(problem.path), problem.error.text());
    case Problem::Kind::UnopenableSubdirectory:
      break;
  }
  return fmt::format("{}: {}\n", escaped_display_path(problem.path), problem.error.text());
}

// Writes the problems in order to standard error and notes them for the exit status.
Result<void, std::error_code> report(const ListingSinks& sinks, std::span<const Problem> problems,
                                     Trouble& trouble) {
  for (const Problem& problem : problems) {
    if (problem.kind == Problem::Kind::UnexaminableArgument)
      trouble.unexaminable_path = true;
    else
      trouble.unreadable = true;
    KIV_CHECK(checked(sinks.errors.write(problem_line(problem))));
  }
  return {};
}

bool is_permission_denied(const fs::IoError& error) {
  return error.os_code() == EACCES || error.os_code() == EPERM;
}

// The depth of a directory for the depth limit: the components of its path as written,
// "." components left out.
std::size_t path_depth(std::string_view path) {
  std::size_t depth = 0;
  for (const fs::PathComponent& component : fs::path_components(path)) {
    if (component.kind != fs::ComponentKind::CurDir)
      ++depth;
  }
  return depth;
}

bool enters_subdirectories(const options::DirAction& action, std::string_view path) {
  if (action.kind != options::DirAction::Recurse || action.recurse.tree)
    return false;
  return !action.recurse.max_depth || path_depth(path) + 1 < *action.recurse.max_depth;
}

// The entries of one directory that pass the filters, examined, in order; the entries that
// cannot be examined are added to `problems`, in reading order. The entries are read on the
// workers, a block at a time: each entry's status record, examination and sort key is its
// own work, and only a block's results wait beside the records already kept.
std::vector<fs::FileEntry> read_children(const ListingContext& context,
                                         const std::shared_ptr<const fs::DirListing>& dir,
                                         std::vector<Problem>& problems) {
  constexpr std::size_t kBlock = 4096;
  const fs::DirEntryReader reader(dir, context.walk_settings());
  const bool sorts = fs::sort_moves_files(context.sort);
  std::vector<fs::FileEntry> children;
  children.reserve(reader.size());
  std::vector<fs::SortPlace> places;
  places.reserve(sorts ? reader.size() : 0);
  std::vector<std::optional<fs::DirItem>> items;
  std::vector<fs::SortPlace> block_places;
  for (std::size_t start = 0; start < reader.size(); start += kBlock) {
    const std::size_t count = std::min(kBlock, reader.size() - start);
    items.assign(count, std::nullopt);
    block_places.clear();
    block_places.resize(sorts ? count : 0);
    context.pool->for_each_index(count, [&](std::size_t i) {
      fs::DirItem item = reader.read(start + i);
      if (auto* file = std::get_if<fs::FileEntry>(&item)) {
        // What the filters leave out costs nothing more.
        if (!fs::keeps_child(context.children, *file))
          return;
        *file = fs::examine(std::move(*file), context.needs);
        if (sorts)
          block_places[i] = fs::sort_place(context.sort, *file);
      }
      items[i] = std::move(item);
    });
    for (std::size_t i = 0; i < count; ++i) {
      if (!items[i])
        continue;
      if (auto* file = std::get_if<fs::FileEntry>(&*items[i])) {
        children.push_back(std::move(*file));
        if (sorts)
          places.push_back(std::move(block_places[i]));
        continue;
      }
      auto& failure = std::get<fs::DirEntryError>(*items[i]);
      problems.push_back(
          {Problem::Kind::UnexaminableEntry, std::move(failure.path), failure.error});
    }
  }
  if (sorts)
    fs::put_in_order(children, fs::sorted_order(context.sort, places));
  return children;
}

// The sub-directories to walk next, opened; those that cannot be opened become problems.
DirList opened_subdirectories(const std::vector<fs::FileEntry>& children,
                              std::vector<Problem>& problems) {
  DirList subdirectories;
  // Links to directories are shown but never entered.
  for (const fs::FileEntry& child : children) {
    if (!child.metadata().is_directory() || child.is_dot_entry())
      continue;
    auto opened = child.to_dir();
    if (opened) {
      subdirectories.push_back(std::move(opened).value());
      continue;
    }
    problems.push_back(
        {Problem::Kind::UnopenableSubdirectory, std::string(child.path()), opened.error()});
  }
  return subdirectories;
}

// One directory of the long view, made: the problems met, its rows rendered (when it has
// files) and the sub-directories to walk next.
struct MadeDetails {
  std::vector<Problem> problems;
  output::PreparedDetails prepared;
  std::optional<std::string> lines;  ///< the rows written out, when made ahead of their turn
  /// For a directory made ahead: its path, its listing (every entry's path) being gone.
  std::string path;
  DirList subdirectories;
};

// The entries of a directory in the long view or the tree: the renderer reads them itself,
// so that only their rows, not all their records, wait for the widths. It opens the
// sub-directories too, in the order the walk sorts the entries. Touches no sink: a worker
// may make a directory ahead of its turn.
MadeDetails make_details(const ListingContext& context, std::shared_ptr<const fs::DirListing> dir,
                         const options::DetailsOptions& details, bool enters,
                         bool defer_opening = false) {
  output::DetailsRenderer renderer =
      details_renderer(context, dir, {}, ListOrder::SortedOnce, details, true);
  renderer.read_directory = context.walk_settings();
  renderer.open_subdirectories = enters;
  renderer.defer_opening = defer_opening;
  MadeDetails made{.prepared = output::prepare_details(std::move(renderer))};
  for (fs::DirEntryError& failure : made.prepared.entry_errors)
    made.problems.push_back(
        {Problem::Kind::UnexaminableEntry, std::move(failure.path), failure.error});
  for (output::OpenedSubdirectory& opened : made.prepared.subdirectories) {
    if (opened.listing) {
      made.subdirectories.push_back(std::move(opened.listing).value());
      continue;
    }
    made.problems.push_back(
        {Problem::Kind::UnopenableSubdirectory, std::move(opened.path), opened.listing.error()});
  }
  return made;
}

// The problems of a made directory, then its rows. An empty list writes nothing, as in
// every view: not even the header. The sub-directories of a directory made ahead are opened
// now, on the workers, so that what waits for its turn is only its text.
Result<DirList, std::error_code> write_details(const ListingContext& context,
                                               const ListingSinks& sinks, MadeDetails made,
                                               Trouble& trouble) {
  std::vector<fs::FileEntry>& unopened = made.prepared.unopened_subdirectories;
  if (!unopened.empty()) {
    std::vector<std::optional<fs::IoResult<std::shared_ptr<const fs::DirListing>>>> opened(
        unopened.size());
    context.pool->for_each_index(
        unopened.size(), [&](std::size_t i) { opened[i] = unopened[i].to_dir(); }, 2);
    for (std::size_t i = 0; i < unopened.size(); ++i) {
      if (*opened[i]) {
        made.subdirectories.push_back(std::move(*opened[i]).value());
        continue;
      }
      made.problems.push_back({Problem::Kind::UnopenableSubdirectory,
                               std::string(unopened[i].path()), opened[i]->error()});
    }
    std::vector<fs::FileEntry>().swap(unopened);
  }
  KIV_CHECK(report(sinks, made.problems, trouble));
  if (made.prepared.has_files()) {
    if (made.lines)
      KIV_CHECK(checked(sinks.out.write(*made.lines)));
    else
      KIV_CHECK(checked(made.prepared.write(sinks.out)));
  }
  return std::move(made.subdirectories);
}

// Directories of the long view made ahead of their turn, so that the workers make several
// small ones at once instead of each waiting for the calling thread to write the last. What
// waits is bounded: a run of directories of this many entries in all, rows rendered.
constexpr std::size_t kAheadEntries = 32 * 1024;
// ... and of at most this many directories: each made one waits with its text and the
// records of its sub-directories, which a budget of entries does not count, so that a level
// of many small directories would otherwise keep hundreds of them at once.
constexpr std::size_t kAheadDirectories = 32;

// One directory of the walk: a blank line unless it is the first, its header unless it is
// the only one, its entries, and the sub-directories to walk next when recursing (opened
// before the entries are written, so that their errors come first).
Result<DirList, std::error_code> list_directory(const ListingContext& context,
                                                const ListingSinks& sinks,
                                                std::shared_ptr<const fs::DirListing> dir,
                                                std::optional<MadeDetails> made, bool first,
                                                bool only_dir, Trouble& trouble) {
  if (!first)
    KIV_CHECK(checked(sinks.out.write("\n")));
  if (!only_dir)
    KIV_CHECK(
        checked(sinks.out.write(escaped_display_path(made ? made->path : dir->path) + ":\n")));
  if (made)
    return write_details(context, sinks, std::move(*made), trouble);
  const bool enters = enters_subdirectories(context.options.dir_action, dir->path);
  if (const options::DetailsOptions* details = details_view(context.options.view))
    return write_details(context, sinks, make_details(context, std::move(dir), *details, enters),
                         trouble);
  std::vector<Problem> problems;
  std::vector<fs::FileEntry> children = read_children(context, dir, problems);
  DirList subdirectories;
  if (enters)
    subdirectories = opened_subdirectories(children, problems);
  KIV_CHECK(report(sinks, problems, trouble));
  KIV_CHECK(list_files(context, sinks, dir, std::move(children), ListOrder::SortedOnce));
  return subdirectories;
}

// The directories in order, each followed by everything below it (depth first). The levels
// still to be walked wait on a list of their own, so that depth costs heap, not stack; each
// directory is dropped once it is written, with its records, before its sub-directories.
Result<void, std::error_code> list_directories(const ListingContext& context,
                                               const ListingSinks& sinks, DirList directories,
                                               bool first, bool only_dir, Trouble& trouble) {
  struct Pending {
    DirList directories;
    std::size_t next = 0;
    std::vector<std::optional<MadeDetails>> made;
  };
  const options::DetailsOptions* details = details_view(context.options.view);
  // Git's questions are asked where the listing asks them, one directory at a time.
  const bool ahead = details && !context.git();
  // Makes the directories from `next` on whose entries fit the budget, when there are two
  // or more, on the workers at once.
  const auto make_ahead = [&](Pending& level) {
    std::size_t end = level.next;
    std::size_t entries = 0;
    while (end < level.directories.size() && end - level.next < kAheadDirectories &&
           entries + level.directories[end]->size() <= kAheadEntries)
      entries += level.directories[end++]->size();
    const std::size_t count = end - level.next;
    if (count < 2)
      return;
    level.made.resize(level.directories.size());
    const std::size_t start = level.next;
    context.pool->for_each_index(
        count,
        [&](std::size_t i) {
          const std::shared_ptr<const fs::DirListing>& dir = level.directories[start + i];
          MadeDetails made =
              make_details(context, dir, *details,
                           enters_subdirectories(context.options.dir_action, dir->path), true);
          if (made.prepared.has_files()) {
            std::string& lines = made.lines.emplace();
            text::StringSink sink(lines);
            (void)made.prepared.write(sink);
          }
          // What waits for its turn is the text: the listing goes now.
          made.path = dir->path;
          level.directories[start + i].reset();
          level.made[start + i] = std::move(made);
        },
        2);
  };
  std::vector<Pending> levels;
  levels.push_back({std::move(directories)});
  while (!levels.empty()) {
    Pending& level = levels.back();
    if (level.next == level.directories.size()) {
      levels.pop_back();
      continue;
    }
    if (ahead && (level.made.empty() || !level.made[level.next]))
      make_ahead(level);
    std::optional<MadeDetails> made;
    if (!level.made.empty())
      made.swap(level.made[level.next]);
    std::shared_ptr<const fs::DirListing> dir = std::move(level.directories[level.next++]);
    // Only the directories named on the command line may go without a header.
    const bool top = levels.size() == 1;
    KIV_TRY(DirList subdirectories, list_directory(context, sinks, std::move(dir), std::move(made),
                                                   first, top && only_dir, trouble));
    first = false;
    if (!subdirectories.empty())
      levels.push_back({std::move(subdirectories)});
  }
  return {};
}

}  // namespace

Result<int, std::error_code> run(const ListingContext& context, const ListingSinks& sinks) {
  if (log::enabled(log::Level::Debug))
    log::debug("kiv", "Running with options: {}", options::dump_options(context.options));

  const options::DirAction& action = context.options.dir_action;
  const bool enters_arguments =
      action.kind == options::DirAction::List ||
      (action.kind == options::DirAction::Recurse && !action.recurse.tree);
  std::vector<fs::FileEntry> files;
  DirList directories;
  std::vector<Problem> problems;
  Trouble trouble;
  for (const std::string& path : context.paths) {
    auto made = fs::make_file_entry(path, nullptr, context.options.view.deref_links);
    if (!made) {
      problems.push_back({Problem::Kind::UnexaminableArgument, path, made.error()});
      continue;
    }
    // A directory that is entered is not shown as a file: it needs no examining. A link is
    // examined first, to tell where it leads.
    fs::FileEntry entry = std::move(made).value();
    if (!enters_arguments || !entry.metadata().is_directory()) {
      entry = fs::examine(std::move(entry), context.needs);
      if (!enters_arguments || !entry.resolves_to_directory()) {
        files.push_back(std::move(entry));
        continue;
      }
    }
    log::trace("kiv", "matching on to_dir");
    auto dir = entry.to_dir();
    if (dir) {
      directories.push_back(std::move(dir).value());
      continue;
    }
    problems.push_back({Problem::Kind::UnopenableArgument, path, dir.error()});
    if (is_permission_denied(dir.error())) {
      log::warn("kiv", "Permission Denied: {}", dir.error().text());
      // Nothing has been listed yet, and nothing will be: the user still learns which path.
      KIV_CHECK(report(sinks, problems, trouble));
      return kStatusPermissionDenied;
    }
  }
  KIV_CHECK(report(sinks, problems, trouble));

  // Counted before the ignore patterns thin the files out: an ignored file argument still
  // gives the directories their headers.
  const bool no_files = files.empty();
  const bool one_directory = directories.size() == 1;
  fs::drop_ignored_files(files, context.children.ignore_patterns);
  // The tree reads its directories itself and shows what it could not read as rows.
  KIV_CHECK(list_files(context, sinks, nullptr, std::move(files), ListOrder::AsGiven,
                       &trouble.unreadable));
  KIV_CHECK(list_directories(context, sinks, std::move(directories), no_files,
                             no_files && one_directory, trouble));
  return trouble.exit_status();
}

}  // namespace kiv::main
