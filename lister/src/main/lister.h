// What a listing reads and where it writes, kept apart: the context is complete before the
// listing starts and is then only read, by any thread; the sinks are written by the calling
// thread alone.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fs/dir.h"
#include "fs/feature/git.h"
#include "fs/feature/git_wait.h"
#include "fs/file.h"
#include "fs/mounts.h"
#include "fs/sort.h"
#include "fs/workers.h"
#include "main/fs_settings.h"
#include "options/records.h"
#include "output/listing_environment.h"
#include "text/sink.h"
#include "theme/theme.h"

namespace kiv::main {

/// Everything a listing reads besides the file system. Never changes once the listing
/// starts, so worker threads may share it.
struct ListingContext {
  options::ListingOptions options;
  /// Raw path arguments in command-line order; "." alone when none were given.
  std::vector<std::string> paths;
  /// Terminal columns, when known.
  std::optional<std::size_t> console_width;
  /// Every style the views write, built once.
  theme::Theme theme;
  /// The host part of hyperlinks, asked of the system once; empty without hyperlinks.
  std::string host_name;
  /// What examining each file reads for the chosen view (`examine_needs_for`), mounts
  /// looked up in `mounts`.
  fs::ExamineNeeds needs;
  /// How every list is ordered, as the options' filter says.
  fs::SortSettings sort;
  /// What the lists of directories keep once read, as the options' filter says.
  fs::ChildFilter children;
  /// What the tables of the long views share: the locale's separators and time texts, the
  /// current year, the users and groups. Made once, when the view has a table.
  std::shared_ptr<const output::ListingEnvironment> environment;
  /// The repositories of the path arguments, when git-ignore filtering or a git column
  /// needs them; built before anything is listed.
  std::optional<fs::feature::GitRepoCache> git_cache;
  /// How long a git question, of the cache or of the repository columns, may wait for one
  /// file of a repository (a named pipe never answers).
  std::chrono::milliseconds git_wait = fs::feature::kDefaultGitWait;
  /// The system's mount table, read when a listing first asks for a mount. Contexts that are
  /// copies share it.
  std::shared_ptr<const fs::LazyMountTable> mounts;
  /// The workers of the listing (`worker_threads()` of them), started by the first batch
  /// large enough to share. Contexts that are copies share them. Last, so that the workers
  /// are joined before anything their jobs read goes.
  std::shared_ptr<WorkerPool> pool;

  /// The cache, or none.
  const fs::feature::GitRepoCache* git() const { return git_cache ? &*git_cache : nullptr; }
  /// How the walk reads a directory's entries: the options' dot filter and git-ignore, links
  /// followed as the view says.
  fs::DirWalkSettings walk_settings() const {
    return main::walk_settings(options.filter, options.view.deref_links, git());
  }
};

/// Where the listing writes: only the calling thread touches them, in the order the listing
/// is shown. What other work meets on its way (such as an entry that cannot be examined)
/// comes back to the calling thread as a value, to be written in its place.
struct ListingSinks {
  /// Standard output.
  text::TextSink& out;
  /// Standard error, for the messages of the listing; flushes `out` before each one.
  text::TextSink& errors;
};

/// The record the entry builds for the run step.
struct Lister {
  ListingContext context;
  ListingSinks sinks;
};

}  // namespace kiv::main
