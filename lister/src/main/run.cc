// The run step: every path argument examined before anything is listed, the files shown as
// one list, then each directory after its header, depth first when recursing.
#include "main/run.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <limits>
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
#include "fs/walk.h"
#include "fs/workers.h"
#include "main/list_files.h"
#include "options/dump.h"
#include "text/block_text.h"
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

// One directory of the walk, made by a job of its own while the calling thread writes the
// directories before it: its problems, its text and the sub-directories to walk next.
struct DirectoryJob {
  explicit DirectoryJob(text::BlockStore& blocks) : text(blocks) {}

  /// A directory argument, read already; or the record of a sub-directory, read by the job.
  std::shared_ptr<const fs::DirListing> listing;
  std::optional<fs::FileEntry> entry;
  std::string path;

  // Made by the job; read by the calling thread once `done` is set.
  bool opened = true;
  std::vector<Problem> problems;
  /// The list as text; or, for a long one, what it is made from, rendered as it is written
  /// (its text would take more room than its rows).
  text::BlockText text;
  std::unique_ptr<output::PreparedDetails> rows;
  std::vector<fs::FileEntry> entries;
  std::vector<std::unique_ptr<DirectoryJob>> subdirectories;
  /// What the made directory holds until it is written, in bytes: its text, and its rows,
  /// records and sub-directories' records as about what they take.
  std::size_t held = 0;
  /// What it is guessed to take while its job makes it, told from its size before it is read.
  std::size_t making_bytes = 0;
  std::atomic<bool> done{false};

  // The calling thread's own.
  bool submitted = false;
};

using DirectoryJobs = std::vector<std::unique_ptr<DirectoryJob>>;

// A list of up to this many entries is made into text by its job; a longer one waits as
// its rows.
constexpr std::size_t kTextAhead = 4096;
// What a row or a file's record that waits is counted as (about the text of its line), and
// what the record of a sub-directory still to be made is.
constexpr std::size_t kHeldPerEntry = 128;
constexpr std::size_t kHeldPerSubdirectory = 512;

// What a directory's job holds at its peak, guessed from the size the file system gives the
// directory before it is read: ext4, xfs and tmpfs give some 20 to 50 bytes per entry, btrfs
// twice the names' lengths, and a job holds some 300 to 500 bytes per entry while it reads,
// examines and renders them in the long view, half that for names alone.
constexpr std::size_t kMakingPerDirectoryByte = 8;
constexpr std::size_t kNamesMakingPerDirectoryByte = 4;

std::size_t making_bytes_of(const ListingContext& context, std::uint64_t directory_size) {
  const std::size_t per_byte =
      details_view(context.options.view) ? kMakingPerDirectoryByte : kNamesMakingPerDirectoryByte;
  const std::uint64_t most = std::numeric_limits<std::size_t>::max() / per_byte;
  return static_cast<std::size_t>(std::min(directory_size, most)) * per_byte;
}

// The job of one directory: read, examined and sorted (on the workers), its list made into
// text as the view writes it, and its sub-directories tried, so that those that cannot be
// opened are reported with it, before its entries.
void make_directory(const ListingContext& context, text::BlockStore& blocks, DirectoryJob& job) {
  std::shared_ptr<const fs::DirListing> listing = std::move(job.listing);
  // An argument's directory is read as it is walked: an error that stops the reading fails
  // it whole, as it would have when opened.
  const auto fail_reading = [&job](const fs::IoError& error) {
    job.opened = false;
    job.problems.clear();
    job.problems.push_back({Problem::Kind::UnopenableArgument, job.path, error});
  };
  if (!listing) {
    auto opened = job.entry->to_dir();
    job.entry.reset();
    if (!opened) {
      job.opened = false;
      job.problems.push_back({Problem::Kind::UnopenableSubdirectory, job.path, opened.error()});
      return;
    }
    listing = std::move(opened).value();
  }
  const bool enters = enters_subdirectories(context.options.dir_action, job.path);
  std::vector<fs::FileEntry> subdirectories;
  text::TextSink& text = job.text;
  if (const options::DetailsOptions* details = details_view(context.options.view)) {
    // The long view makes its rows as it walks, so that only they wait for the widths.
    output::DetailsRenderer renderer =
        details_renderer(context, listing, {}, ListOrder::SortedOnce, *details, true);
    renderer.read_directory = context.walk_settings();
    renderer.open_subdirectories = enters;
    renderer.defer_opening = true;
    listing.reset();
    output::PreparedDetails prepared = output::prepare_details(std::move(renderer));
    if (prepared.read_error)
      return fail_reading(*prepared.read_error);
    for (fs::DirEntryError& failure : prepared.entry_errors)
      job.problems.push_back(
          {Problem::Kind::UnexaminableEntry, std::move(failure.path), failure.error});
    subdirectories = std::move(prepared.unopened_subdirectories);
    if (prepared.has_files() && prepared.size() > kTextAhead) {
      job.held = prepared.size() * kHeldPerEntry;
      job.rows = std::make_unique<output::PreparedDetails>(std::move(prepared));
    } else if (prepared.has_files()) {
      (void)prepared.write(text);
    }
  } else {
    const fs::WalkRules rules{.sort = &context.sort,
                              .children = &context.children,
                              .reading = context.walk_settings(),
                              .needs = context.needs};
    fs::WalkedDirectory<fs::FileEntry> walked =
        fs::walk_directory(listing, rules, *context.pool, [](fs::FileEntry file) { return file; });
    if (walked.read_error)
      return fail_reading(*walked.read_error);
    for (fs::DirEntryError& failure : walked.problems)
      job.problems.push_back(
          {Problem::Kind::UnexaminableEntry, std::move(failure.path), failure.error});
    // The records themselves, never copied: a large directory's take most of what it holds.
    std::vector<fs::FileEntry> entries = std::move(walked.entries);
    // Links to directories are shown but never entered.
    if (enters) {
      for (const fs::FileEntry& child : entries) {
        if (child.metadata().is_directory() && !child.is_dot_entry())
          subdirectories.push_back(child);
      }
    }
    if (entries.size() > kTextAhead) {
      job.held = entries.size() * kHeldPerEntry;
      job.entries = std::move(entries);
      job.listing = std::move(listing);
    } else {
      const ListingSinks sinks{text, text};
      (void)list_files(context, sinks, listing, std::move(entries), ListOrder::SortedOnce);
    }
  }
  for (fs::FileEntry& subdirectory : subdirectories) {
    std::string path(subdirectory.path());
    if (std::optional<fs::IoError> error = fs::directory_open_error(path)) {
      job.problems.push_back({Problem::Kind::UnopenableSubdirectory, std::move(path), *error});
      continue;
    }
    auto next = std::make_unique<DirectoryJob>(blocks);
    next->making_bytes = making_bytes_of(context, subdirectory.metadata().size);
    next->entry = std::move(subdirectory);
    next->path = std::move(path);
    job.subdirectories.push_back(std::move(next));
  }
  job.held += job.text.size() + job.subdirectories.size() * kHeldPerSubdirectory;
}

// How far the jobs run ahead of the directory being written: this many directories handed
// out and not yet written, while all that the made ones hold until they are written stays
// under this many bytes. The directory written next is made whatever they hold, so the
// listing goes on; what waits is bounded by them, not by the size of the tree.
constexpr std::size_t kAheadDirectories = 256;
constexpr std::size_t kAheadBytes = 512u << 10;
// And while what the directories being made are guessed to take, with what the made ones
// hold, stays under this: directories of hundreds of thousands of entries are made one or
// two at a time, not one per worker, while those of a few thousand still keep every worker
// busy (a tighter budget left workers idle: 40 directories of 4,000 files listed 1.3 to 1.9
// times as slowly at 4 MiB).
constexpr std::size_t kMakingBytes = 16u << 20;

// The directories in order, each followed by everything below it (depth first), each a job
// on the workers; the calling thread writes each as soon as it and those before it are
// made. The levels still to be written wait on a list of their own, so that depth costs
// heap, not stack.
Result<void, std::error_code> list_directories(const ListingContext& context,
                                               const ListingSinks& sinks, DirList directories,
                                               std::span<const std::uint64_t> directory_sizes,
                                               bool first, bool only_dir, Trouble& trouble) {
  struct Level {
    DirectoryJobs jobs;
    std::size_t next = 0;
  };
  text::BlockStore blocks;
  std::vector<Level> levels;
  // Declared after what the jobs touch: its end waits for them.
  JobGroup group(*context.pool);
  // Git's questions are asked one directory at a time.
  const std::size_t ahead = context.git() ? 1 : kAheadDirectories;
  // Directories handed out and not written, and of those the ones still being made: one per
  // worker and one more, so that no worker waits for the next and none waits long to run.
  std::size_t in_flight = 0;
  std::atomic<std::size_t> making{0};
  std::size_t making_at_most = 1;
  // What the made directories not yet written hold (their `held`), and what those being
  // made are guessed to (their `making_bytes`).
  std::atomic<std::size_t> held{0};
  std::atomic<std::size_t> making_bytes{0};
  const auto submit = [&](DirectoryJob& job) {
    job.submitted = true;
    ++in_flight;
    making.fetch_add(1);
    making_bytes.fetch_add(job.making_bytes);
    group.submit([&context, &blocks, &job, &making, &held, &making_bytes] {
      make_directory(context, blocks, job);
      held.fetch_add(job.held);
      making_bytes.fetch_sub(job.making_bytes);
      making.fetch_sub(1);
      job.done.store(true, std::memory_order_release);
    });
  };
  const auto room = [&] {
    const std::size_t made = held.load();
    return in_flight < ahead && making.load() < making_at_most && made < kAheadBytes &&
           made + making_bytes.load() < kMakingBytes;
  };
  // Hands out the directories that come next in the order they are written, as far as they
  // are known: the sub-directories of a made one come before its later siblings.
  const auto fill = [&](DirectoryJobs& jobs, std::size_t from, const auto& self) -> bool {
    for (std::size_t i = from; i < jobs.size(); ++i) {
      DirectoryJob& job = *jobs[i];
      if (!job.submitted) {
        if (!room())
          return false;
        submit(job);
      } else if (job.done.load(std::memory_order_acquire)) {
        if (!self(job.subdirectories, 0, self))
          return false;
      }
    }
    return true;
  };
  Level top;
  for (std::size_t i = 0; i < directories.size(); ++i) {
    std::shared_ptr<const fs::DirListing>& listing = directories[i];
    auto job = std::make_unique<DirectoryJob>(blocks);
    job->making_bytes = making_bytes_of(context, directory_sizes[i]);
    job->path = listing->path;
    job->listing = std::move(listing);
    top.jobs.push_back(std::move(job));
  }
  levels.push_back(std::move(top));
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.next == level.jobs.size()) {
      levels.pop_back();
      continue;
    }
    DirectoryJob& next = *level.jobs[level.next];
    if (!next.submitted)
      submit(next);
    making_at_most = context.git() ? 1 : context.pool->size() + 1;
    // Each directory made while this one is awaited makes room for the next to hand out.
    for (;;) {
      for (std::size_t at = levels.size(); at-- > 0;) {
        if (!fill(levels[at].jobs, levels[at].next, fill))
          break;
      }
      const std::size_t was_making = making.load();
      group.wait_until(
          [&] { return next.done.load(std::memory_order_acquire) || making.load() < was_making; });
      if (next.done.load(std::memory_order_acquire))
        break;
    }
    // Only the directories named on the command line may go without a header.
    const bool alone = levels.size() == 1 && only_dir;
    std::unique_ptr<DirectoryJob> job = std::move(level.jobs[level.next++]);
    --in_flight;
    if (job->opened) {
      if (!first)
        KIV_CHECK(checked(sinks.out.write("\n")));
      if (!alone)
        KIV_CHECK(checked(sinks.out.write(escaped_display_path(job->path) + ":\n")));
      first = false;
    }
    KIV_CHECK(report(sinks, job->problems, trouble));
    KIV_CHECK(checked(job->text.write_to(sinks.out, job->text.size())));
    if (job->rows)
      KIV_CHECK(checked(job->rows->write(sinks.out)));
    if (!job->entries.empty())
      KIV_CHECK(
          list_files(context, sinks, job->listing, std::move(job->entries), ListOrder::SortedOnce));
    held.fetch_sub(job->held);
    DirectoryJobs subdirectories = std::move(job->subdirectories);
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
  // Their sizes as their records give them (nothing for a link), for what each will take.
  std::vector<std::uint64_t> directory_sizes;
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
    // The one directory named is read as it is walked, its entries examined while the rest
    // are read. With other arguments each is read here, so that a failure to read one is
    // reported in its turn, before anything is listed; with logging on too, so that the
    // reading's lines come before those of its entries.
    const bool read_as_walked = context.paths.size() == 1 && !log::enabled(log::Level::Info);
    auto dir = read_as_walked ? entry.open_dir() : entry.to_dir();
    if (dir) {
      directories.push_back(std::move(dir).value());
      directory_sizes.push_back(entry.metadata().is_directory() ? entry.metadata().size : 0);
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
  KIV_CHECK(list_directories(context, sinks, std::move(directories), directory_sizes, no_files,
                             no_files && one_directory, trouble));
  return trouble.exit_status();
}

}  // namespace kiv::main
