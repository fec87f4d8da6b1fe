// The git status cache: the repositories of the path arguments, each asked for its status list
// once, on the first question about a path inside it, and answering single files and whole
// directories from the sorted index of that list. Also the repository facts of a directory row.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fs/dir.h"
#include "fs/feature/git_status.h"

struct git_repository;

namespace kiv::fs::feature {

/// The open flags of `git_repository_open_ext`.
enum GitOpenFlag : unsigned {
  kOpenNoSearch = 1,
  kOpenCrossFs = 2,
  kOpenBare = 4,
  kOpenNoDotgit = 8,
  kOpenFromEnv = 16,
};

/// The names of the set flags joined by " | ", as the log shows them.
std::string open_flag_names(unsigned flags);

/// Initialises libgit2 on the first call (later callers wait for it); false when that
/// failed. It is never shut down: worker threads may still use it while the process exits.
bool ensure_libgit2();

/// Releases a repository handle.
struct GitRepositoryFree {
  void operator()(git_repository* repository) const;
};
using GitRepositoryHandle = std::unique_ptr<git_repository, GitRepositoryFree>;

/// One repository of the cache, for one work tree. Its status is collected on the first
/// question, under its own lock, which is also held for every lookup, as up to
/// `status_parts` queries at once (`collect_statuses_in_parts`), each open waiting at most
/// `wait` (`GitQuestion`).
class GitRepoEntry {
 public:
  GitRepoEntry(std::string workdir, std::string query_path, GitRepositoryHandle handle,
               unsigned status_parts, std::chrono::milliseconds wait);
  GitRepoEntry(const GitRepoEntry&) = delete;
  GitRepoEntry& operator=(const GitRepoEntry&) = delete;

  /// The work tree as libgit2 reports it (absolute, with a trailing "/").
  const std::string& workdir() const { return workdir_; }
  /// The path the repository was opened for, exactly as given.
  const std::string& query_path() const { return query_path_; }
  /// Further path arguments with the same work tree, in argument order.
  const std::vector<std::string>& merged_paths() const { return merged_paths_; }
  void add_merged_path(std::string path);

  /// True when `path` (as given) starts, component by component, with the query path or a
  /// merged path.
  bool covers(std::string_view path) const;
  /// The same for a path already in the form `normalized_path` gives.
  bool covers_normalized(std::string_view path) const;

  /// The status of `target` (an absolute path in the form `status_lookup_path` gives),
  /// collecting the status list first when this is the first question.
  GitFileStatus status(std::string_view target, bool is_directory) const;

  /// True once the status list has been collected (or its collection failed).
  bool queried() const;

 private:
  friend class GitRepoCache;

  struct Unqueried {
    GitRepositoryHandle handle;
  };
  struct Querying {};
  struct Queried {
    GitStatusIndex index;
  };

  std::string workdir_;
  std::string query_path_;
  std::vector<std::string> merged_paths_;
  // The query path and the merged paths in normal form, for `covers`.
  std::vector<std::string> covered_;
  unsigned status_parts_;
  std::chrono::milliseconds wait_;
  mutable std::mutex mutex_;
  mutable std::variant<Unqueried, Querying, Queried> state_;
  // The index of `Queried`, published once it is complete; never changed after.
  mutable std::atomic<const GitStatusIndex*> ready_{nullptr};
};

/// `entry.covers(path)`.
bool cache_covers_path(const GitRepoEntry& entry, std::string_view path);

/// Opens the repository for `path` with `flags`, its status to be collected as up to
/// `status_parts` queries at once, every open of either waiting at most `wait`; the path back
/// when none could be opened or it has no work tree (a bare repository). Failures are
/// logged, never shown.
std::variant<std::unique_ptr<GitRepoEntry>, std::string> discover_git_repo(
    std::string path, unsigned flags, unsigned status_parts, std::chrono::milliseconds wait);

class GitRepoCache;

/// The status questions about the entries of one directory, with the directory made
/// canonical once instead of once per entry. Made by `GitRepoCache::directory`; must not
/// outlive the cache.
class GitDirectoryLookup final : public GitIgnoredEntries {
 public:
  /// The directory's path as given.
  const std::string& path() const { return path_; }

  /// The status of the entry `name` (a single name, as the directory's reading gives it);
  /// the same answer as `git_status_for_path` with the joined path.
  GitFileStatus status(std::string_view name, bool is_directory) const;
  /// True when git ignores the entry `name` (asked as a file).
  bool is_ignored(std::string_view name) const override;
  /// True when some repository of the cache may answer for an entry of the directory.
  bool any_covered() const { return entry_ != nullptr || !named_.empty(); }

 private:
  friend class GitRepoCache;

  const GitRepoCache* cache_ = nullptr;
  std::string path_;
  // Canonical form of `path_`; only worked out when some repository may answer.
  std::string canonical_;
  // The first repository that covers the directory, and so every entry in it ...
  const GitRepoEntry* entry_ = nullptr;
  // ... except the entries named here, which an earlier repository covers by its own path.
  std::vector<std::pair<std::string, const GitRepoEntry*>> named_;
};

/// The repositories found for `GIT_DIR` and the path arguments, and the paths that lie in
/// none. Built once, then shared by every thread: only each entry's status changes, behind
/// the entry's lock.
class GitRepoCache final : public GitIgnoreCheck {
 public:
  GitRepoCache() = default;
  GitRepoCache(GitRepoCache&&) = default;
  GitRepoCache& operator=(GitRepoCache&&) = default;

  const std::vector<std::unique_ptr<GitRepoEntry>>& repositories() const { return repositories_; }
  const std::vector<std::string>& gitless_paths() const { return gitless_paths_; }

  /// The first repository that covers `path` (as given), or none.
  const GitRepoEntry* covering(std::string_view path) const;

  /// The status of `path`: (`NotModified`, `NotModified`) when no repository covers it.
  GitFileStatus status_for_path(std::string_view path, bool is_directory) const;

  /// The questions about the entries of the directory `path`; `canonical` is its canonical
  /// path when the caller already knows it (a directory listing resolves it once).
  GitDirectoryLookup directory(std::string_view path,
                               std::optional<std::string_view> canonical = std::nullopt) const;

  /// True when git ignores `path`, asked as a file.
  bool is_ignored(const std::string& path) const;

  /// The directory reader's questions about the entries of `listing`, its path made
  /// canonical once (its listing's canonical path when known); none when no repository
  /// covers any entry of it.
  std::unique_ptr<const GitIgnoredEntries> entries_of(const DirListing& listing) const override;

 private:
  friend GitRepoCache build_git_cache(const std::vector<std::string>&,
                                      std::optional<std::string_view>, unsigned,
                                      std::chrono::milliseconds);

  std::vector<std::unique_ptr<GitRepoEntry>> repositories_;
  std::vector<std::string> gitless_paths_;
};

/// Builds the cache for the path arguments; `git_dir` is the value of `GIT_DIR` when it is set
/// and UTF-8. A repository opened for `GIT_DIR` comes first; a path argument in its work tree
/// for which discovery finds no repository of its own is answered by it. Each repository's
/// status is collected as up to `status_parts` queries at once: the listing's workers. Every
/// open of a repository's file, for the cache or for its statuses, waits at most `wait`.
GitRepoCache build_git_cache(const std::vector<std::string>& paths,
                             std::optional<std::string_view> git_dir, unsigned status_parts,
                             std::chrono::milliseconds wait);

/// `cache.status_for_path(path, is_directory)`.
GitFileStatus git_status_for_path(const GitRepoCache& cache, std::string_view path,
                                  bool is_directory);

/// The status list of `repository` (whose work tree is `workdir`) with libgit2's default
/// options, collected as up to `parts` queries at once, each over its own set of the work
/// tree's top-level names and on a handle of its own, merged in path order; nothing when the
/// repository is not worth splitting (an index file of fewer than `split_from` bytes, where
/// more handles, each reading the index, would cost more than they save) or cannot be split,
/// or a query fails. ".git" is not added. `given_up`, when given, is set when a part waited
/// longer than `wait` for a file (`GitQuestion`). A listing splits from `kSplitFrom` bytes.
inline constexpr std::size_t kSplitFrom = 256 * 1024;
std::optional<GitStatusList> collect_statuses_in_parts(git_repository* repository,
                                                       const std::string& workdir, unsigned parts,
                                                       std::size_t split_from,
                                                       std::chrono::milliseconds wait,
                                                       bool* given_up);

/// The repository facts of a directory row, for the repository columns.
struct SubdirRepoInfo {
  enum class State {
    NoRepository,    ///< not a directory, not a repository, or its status could not be read
    Clean,           ///< nothing but ignored files differs
    Dirty,           ///< something else differs, untracked files included
    StatusNotAsked,  ///< the status was not asked for
  };
  /// The current branch's short name, shortened for display.
  std::optional<std::string> branch;
  State state = State::NoRepository;
  bool operator==(const SubdirRepoInfo&) const = default;
};

/// Opens the directory at `path` as a repository of its own (no search upwards) and reads its
/// branch and, with `ask_status`, whether its work tree is clean, each open waiting at most
/// `wait`. Shares nothing with the cache or other calls.
SubdirRepoInfo subdir_repo_info(std::string_view path, bool is_directory, bool ask_status,
                                std::chrono::milliseconds wait);

/// A branch name as the repository column shows it: at most 10 bytes whole, a longer one cut
/// to its first 8 bytes (at a character boundary) and ".."; nothing when it is not UTF-8.
std::optional<std::string> display_branch(std::string_view name);

}  // namespace kiv::fs::feature
