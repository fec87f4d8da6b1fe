// The run step: every path argument examined before anything is listed, the files shown as
// one list, then each directory after its header, depth first when recursing.
#include "main/run.h"

#include <cerrno>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "fs/dir.h"
#include "fs/file.h"
#include "fs/path.h"
#include "fs/sort.h"
#include "logger.h"
#include "main/list_files.h"
#include "options/dump.h"
#include "output/escape.h"
#include "output/sgr.h"
#include "quote.h"
#include "utf8.h"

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

Result<void, std::error_code> checked(std::error_code error) {
  if (error)
    return fail(error);
  return {};
}

// A path as it may go to a terminal: its display form with control characters escaped, as
// the header lines show it, so that no name can move the cursor or start a sequence.
std::string escaped_display_path(std::string_view path) {
  std::vector<output::StyledText> pieces;
  output::escape_name(utf8::to_lossy(path), pieces, {}, {});
  return output::styled_texts_to_string(pieces);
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

fs::DirWalkSettings walk_settings(const Lister& lister) {
  const options::FileFilter& filter = lister.options.filter;
  return {
      .start = filter.dot_filter == options::DotFilter::DotfilesAndDots ? fs::DirPhase::Dot
                                                                        : fs::DirPhase::Entries,
      .show_dotfiles = filter.dot_filter != options::DotFilter::JustFiles,
      .hide_git_ignored = filter.git_ignore == options::GitIgnoreMode::CheckAndIgnore,
      .git_cache = nullptr,
      .deref_links = lister.options.view.deref_links,
      .reads = entry_reads_for(lister.options.view),
  };
}

// The entries of one directory that pass the filters, in order; entries that cannot be
// examined are reported as they are met.
Result<std::vector<fs::FileEntry>, std::error_code> read_children(
    const Lister& lister, const std::shared_ptr<const fs::DirListing>& dir, Trouble& trouble) {
  std::vector<fs::FileEntry> children;
  children.reserve(dir->size());
  fs::DirFileIter iter(dir, walk_settings(lister));
  while (std::optional<fs::DirItem> item = iter.next()) {
    if (auto* file = std::get_if<fs::FileEntry>(&*item)) {
      children.push_back(std::move(*file));
      continue;
    }
    const auto& failure = std::get<fs::DirEntryError>(*item);
    trouble.unreadable = true;
    if (std::error_code error = lister.errors.write(
            fmt::format("[{}: {}]\n", escaped_display_path(failure.path), failure.error.text())))
      return fail(error);
  }
  fs::filter_children(lister.options.filter, children);
  fs::sort_file_list(lister.options.filter, children);
  return children;
}

Result<void, std::error_code> list_directories(const Lister& lister, DirList directories,
                                               bool first, bool only_dir, Trouble& trouble) {
  for (std::shared_ptr<const fs::DirListing>& dir : directories) {
    if (!first) {
      if (std::error_code error = lister.writer.write("\n"))
        return fail(error);
    }
    first = false;
    if (!only_dir) {
      if (std::error_code error = lister.writer.write(escaped_display_path(dir->path) + ":\n"))
        return fail(error);
    }
    KIV_TRY(std::vector<fs::FileEntry> children, read_children(lister, dir, trouble));
    if (!enters_subdirectories(lister.options.dir_action, dir->path)) {
      KIV_CHECK(list_files(lister, dir, std::move(children), ListOrder::SortedOnce));
      dir.reset();
      continue;
    }
    // Sub-directories are read before this directory's list is written, so their errors
    // come first. Links to directories are shown but never entered.
    DirList subdirectories;
    for (const fs::FileEntry& child : children) {
      if (!child.metadata().is_directory() || child.is_dot_entry())
        continue;
      auto opened = child.to_dir();
      if (opened) {
        subdirectories.push_back(std::move(opened).value());
        continue;
      }
      trouble.unreadable = true;
      if (std::error_code error = lister.errors.write(
              fmt::format("{}: {}\n", escaped_display_path(child.path()), opened.error().text())))
        return fail(error);
    }
    KIV_CHECK(list_files(lister, dir, std::move(children), ListOrder::SortedOnce));
    KIV_CHECK(list_directories(lister, std::move(subdirectories), false, false, trouble));
    // Done with it: its records and those below it are gone, so the memory goes too.
    dir.reset();
  }
  return {};
}

}  // namespace

Result<int, std::error_code> run(const Lister& lister) {
  if (log::enabled(log::Level::Debug))
    log::debug("kiv", "Running with options: {}", options::dump_options(lister.options));

  const options::DirAction& action = lister.options.dir_action;
  const bool enters_arguments =
      action.kind == options::DirAction::List ||
      (action.kind == options::DirAction::Recurse && !action.recurse.tree);
  std::vector<fs::FileEntry> files;
  DirList directories;
  Trouble trouble;
  for (const std::string& path : lister.paths) {
    auto entry = fs::make_file_entry(path, nullptr, lister.options.view.deref_links,
                                     entry_reads_for(lister.options.view));
    if (!entry) {
      trouble.unexaminable_path = true;
      KIV_CHECK(checked(
          lister.errors.write(fmt::format("{}: {}\n", quote_os_str(path), entry.error().text()))));
      continue;
    }
    if (!enters_arguments || !entry->resolves_to_directory()) {
      files.push_back(std::move(entry).value());
      continue;
    }
    log::trace("kiv", "matching on to_dir");
    auto dir = entry->to_dir();
    if (dir) {
      directories.push_back(std::move(dir).value());
      continue;
    }
    const std::string message = fmt::format("{}: {}\n", quote_os_str(path), dir.error().text());
    if (is_permission_denied(dir.error())) {
      log::warn("kiv", "Permission Denied: {}", dir.error().text());
      // Nothing has been listed yet, and nothing will be: the user still learns which path.
      KIV_CHECK(checked(lister.errors.write(message)));
      return kStatusPermissionDenied;
    }
    trouble.unreadable = true;
    KIV_CHECK(checked(lister.errors.write(message)));
  }

  // Counted before the ignore patterns thin the files out: an ignored file argument still
  // gives the directories their headers.
  const bool no_files = files.empty();
  const bool one_directory = directories.size() == 1;
  fs::drop_ignored_files(files, lister.options.filter.ignore_patterns);
  KIV_CHECK(list_files(lister, nullptr, std::move(files), ListOrder::AsGiven));
  KIV_CHECK(list_directories(lister, std::move(directories), no_files, no_files && one_directory,
                             trouble));
  return trouble.exit_status();
}

}  // namespace kiv::main
