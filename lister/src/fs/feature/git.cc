// The git status cache and the repository facts of directory rows, through libgit2.
#include "fs/feature/git.h"

#include <git2/sys/repository.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "fs/feature/git_memory.h"
#include "fs/feature/git_wait.h"
#include "fs/feature/libgit2.h"
#include "fs/path.h"
#include "text/escape.h"
#include "text/logger.h"
#include "text/quote.h"
#include "text/utf8.h"

namespace kiv::fs::feature {

namespace {

constexpr std::string_view kGitLog = "kiv::fs::feature::git";

// libgit2's error codes for a reference that does not exist and for a branch with no commit.
constexpr int kNotFound = GIT_ENOTFOUND;
constexpr int kUnbornBranch = GIT_EUNBORNBRANCH;

// What a question gets when libgit2 ran short of memory while answering it.
constexpr std::string_view kOutOfMemory = "libgit2 ran out of memory";
constexpr std::string_view kNoRoom = "too little memory left to ask libgit2";

// What a question gets when a file of the repository did not open within the bound.
std::string no_answer(std::chrono::milliseconds wait) {
  return fmt::format("a file of the repository did not open within {} ms", wait.count());
}
// What opening a repository may need: its configuration, references and attributes.
constexpr std::size_t kOpenBytes = 8u << 20;

// The loaded libgit2. Every path to here has a repository handle or has passed
// ensure_libgit2(), so it has been loaded.
const Libgit2& lib() {
  std::string error;
  const Libgit2* functions = load_libgit2(error);
  if (!functions) {
    std::fprintf(stderr, "kiv: libgit2 could not be loaded: %s\n",
                 text::escaped_text(error).c_str());
    std::abort();
  }
  return *functions;
}

// libgit2's last error after a failed call returning `code`; the thread's error is cleared.
std::string git_error_text(int code) {
  const git_error* error = lib().git_error_last();
  std::string text = error && error->message
                         ? fmt::format("{} (class {}, code {})", text::escaped_text(error->message),
                                       error->klass, code)
                         : fmt::format("an unknown git error occurred (code {})", code);
  lib().git_error_clear();
  return text;
}

// True when a status query of `repository` has the memory it may need; logged when not.
bool room_for_status(git_repository* repository) {
  const std::string index_path = std::string(lib().git_repository_path(repository)) + "index";
  if (room_for_git(status_query_bytes(index_path.c_str())))
    return true;
  log::error(kGitLog, "Error looking up Git statuses: {}", kNoRoom);
  return false;
}

constexpr std::string_view kNotRegular = "a file of the repository is not a regular file";

// True when the repository's own files that a status query reads are regular files (or
// absent); logged when not.
bool regular_repository(git_repository* repository) {
  const std::string git_path = lib().git_repository_path(repository);
  const std::string index = git_path + "index";
  const std::string config = git_path + "config";
  const std::string exclude = git_path + "info/exclude";
  const std::string head = git_path + "HEAD";
  // A bare repository has no work tree and so no ignore file of its own.
  const char* workdir = lib().git_repository_workdir(repository);
  const std::string ignore = workdir ? join_path(workdir, ".gitignore") : index;
  if (only_regular_files(
          {index.c_str(), config.c_str(), exclude.c_str(), head.c_str(), ignore.c_str()}))
    return true;
  log::error(kGitLog, "Error looking up Git statuses: {}", kNotRegular);
  return false;
}

struct StatusListFree {
  void operator()(git_status_list* list) const { lib().git_status_list_free(list); }
};
using StatusListHandle = std::unique_ptr<git_status_list, StatusListFree>;

struct ReferenceFree {
  void operator()(git_reference* reference) const { lib().git_reference_free(reference); }
};

// The status list of `repository` with libgit2's defaults (index and work tree compared,
// untracked files listed one by one, ignored ones too, an ignored directory as one entry);
// nothing when it cannot be read.
StatusListHandle read_status_list(git_repository* repository) {
  git_status_list* list = nullptr;
  const int code = lib().git_status_list_new(&list, repository, nullptr);
  if (code < 0) {
    if (log::enabled(log::Level::Error))
      log::error(kGitLog, "Error looking up Git statuses: {}", git_error_text(code));
    else
      lib().git_error_clear();
    return nullptr;
  }
  return StatusListHandle(list);
}

// Appends every entry of `list`: its path (the old file's of the head-to-index delta, else of
// the index-to-workdir delta) joined to `workdir`, and its kept bits.
void append_entries(git_status_list* list, const std::string& workdir, GitStatusList& out) {
  const std::size_t count = lib().git_status_list_entrycount(list);
  out.reserve(out.size() + count);
  for (std::size_t i = 0; i < count; ++i) {
    const git_status_entry* entry = lib().git_status_byindex(list, i);
    if (!entry)
      continue;
    const git_diff_delta* delta =
        entry->head_to_index ? entry->head_to_index : entry->index_to_workdir;
    if (!delta || !delta->old_file.path)
      continue;
    out.push_back({join_path(workdir, delta->old_file.path),
                   static_cast<std::uint32_t>(entry->status) & kGitStatusMask});
  }
}

// The entries of the status list made with `options` (the defaults when null); nothing,
// and nothing logged, when it cannot be made.
std::optional<GitStatusList> statuses_with(git_repository* repository, const std::string& workdir,
                                           const git_status_options* options) {
  git_status_list* list = nullptr;
  if (lib().git_status_list_new(&list, repository, options) < 0) {
    lib().git_error_clear();
    return std::nullopt;
  }
  const StatusListHandle owned(list);
  GitStatusList statuses;
  append_entries(list, workdir, statuses);
  return statuses;
}

struct IndexFree {
  void operator()(git_index* index) const { lib().git_index_free(index); }
};
struct ObjectFree {
  void operator()(git_object* object) const { lib().git_object_free(object); }
};

// The top-level names of HEAD's tree and of the work tree, dealt in turn into at most `parts`
// sets; nothing when the repository cannot be split so (or need not be: an index file
// smaller than `split_from` bytes, or one that ignores case, where names that differ only in
// case are one path and could fall into two queries). What only the index holds is found
// while the parts are asked (`index_only_names`).
std::optional<std::vector<std::vector<std::string>>> top_level_parts(git_repository* repository,
                                                                     const std::string& workdir,
                                                                     unsigned parts,
                                                                     std::size_t split_from) {
  struct stat index_file {};
  const std::string index_path = std::string(lib().git_repository_path(repository)) + "index";
  if (parts < 2 || ::stat(index_path.c_str(), &index_file) != 0 ||
      static_cast<std::size_t>(index_file.st_size) < split_from)
    return std::nullopt;
  git_config* config = nullptr;
  if (lib().git_repository_config_snapshot(&config, repository) < 0) {
    lib().git_error_clear();
    return std::nullopt;
  }
  int ignore_case = 0;
  const int found = lib().git_config_get_bool(&ignore_case, config, "core.ignorecase");
  lib().git_config_free(config);
  if (found < 0)
    lib().git_error_clear();
  if (ignore_case)
    return std::nullopt;

  std::set<std::string> names;
  // What HEAD holds and the index no longer does (a removed file) is a change too.
  git_reference* head = nullptr;
  const int code = lib().git_repository_head(&head, repository);
  if (code == 0) {
    const std::unique_ptr<git_reference, ReferenceFree> reference(head);
    git_object* tree = nullptr;
    if (lib().git_reference_peel(&tree, head, GIT_OBJECT_TREE) < 0) {
      lib().git_error_clear();
      return std::nullopt;
    }
    const std::unique_ptr<git_object, ObjectFree> owned(tree);
    const auto* root = reinterpret_cast<const git_tree*>(tree);
    for (std::size_t i = 0, n = lib().git_tree_entrycount(root); i < n; ++i)
      names.emplace(lib().git_tree_entry_name(lib().git_tree_entry_byindex(root, i)));
  } else {
    lib().git_error_clear();
    if (code != kUnbornBranch && code != kNotFound)
      return std::nullopt;
  }
  DIR* dir = ::opendir(workdir.c_str());
  if (!dir)
    return std::nullopt;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != ".." && name != ".git")
      names.emplace(name);
  }
  ::closedir(dir);

  // libgit2 still reads some pattern characters in a path matched literally: below such a
  // name an ignored directory goes missing. Those work trees are asked whole.
  if (std::any_of(names.begin(), names.end(), [](const std::string& name) {
        return name.find_first_of("*?[\\") != std::string::npos;
      }))
    return std::nullopt;
  const std::size_t count = std::min<std::size_t>(parts, names.size());
  if (count < 2)
    return std::nullopt;
  std::vector<std::vector<std::string>> dealt(count);
  std::size_t next = 0;
  for (const std::string& name : names) {
    dealt[next].push_back(name);
    next = next + 1 == count ? 0 : next + 1;
  }
  return dealt;
}

// The top-level names of the index's entries that are in none of `parts` (a file added and
// then removed from the work tree, in a directory HEAD does not have); nothing when an entry
// cannot be read.
std::optional<std::vector<std::string>> index_only_names(
    git_index* index, const std::vector<std::vector<std::string>>& parts) {
  std::set<std::string_view> known;
  for (const std::vector<std::string>& part : parts)
    known.insert(part.begin(), part.end());
  std::set<std::string> missing;
  // The entries come in path order: a name is looked up when it changes.
  std::string_view previous;
  bool first = true;
  for (std::size_t i = 0, n = lib().git_index_entrycount(index); i < n; ++i) {
    const git_index_entry* entry = lib().git_index_get_byindex(index, i);
    if (!entry || !entry->path)
      return std::nullopt;
    const std::string_view path = entry->path;
    const std::string_view name = path.substr(0, path.find('/'));
    if (!first && name == previous)
      continue;
    first = false;
    previous = name;
    if (!known.contains(name))
      missing.emplace(name);
  }
  return std::vector<std::string>(missing.begin(), missing.end());
}

// A handle of its own on the repository at `git_path`, with the work tree `workdir` and the
// index `index` (already read, shared); none when it cannot be opened.
GitRepositoryHandle part_handle(const std::string& git_path, const std::string& workdir,
                                git_index* index) {
  git_repository* raw = nullptr;
  if (lib().git_repository_open(&raw, git_path.c_str()) < 0) {
    lib().git_error_clear();
    return nullptr;
  }
  GitRepositoryHandle handle(raw);
  // libgit2 1.5 leaks the path it made when told the work tree it already has: set it only
  // when it differs (libgit2 ends its own with a slash).
  const char* own = lib().git_repository_workdir(raw);
  const std::string_view current = own ? own : "";
  const bool same = current == workdir || current == workdir + '/';
  if ((!same && lib().git_repository_set_workdir(raw, workdir.c_str(), 0) < 0) ||
      lib().git_repository_set_index(raw, index) < 0) {
    lib().git_error_clear();
    return nullptr;
  }
  return handle;
}

// The statuses of the paths under `names` (top-level names, matched literally) with the
// default options otherwise; the index is not read again (it was just read). Nothing when
// the query fails.
std::optional<GitStatusList> query_names(git_repository* repository, const std::string& workdir,
                                         const std::vector<std::string>& names) {
  std::vector<char*> paths;
  paths.reserve(names.size());
  for (const std::string& name : names)
    paths.push_back(const_cast<char*>(name.c_str()));
  git_status_options options = GIT_STATUS_OPTIONS_INIT;
  options.flags =
      GIT_STATUS_OPT_DEFAULTS | GIT_STATUS_OPT_DISABLE_PATHSPEC_MATCH | GIT_STATUS_OPT_NO_REFRESH;
  options.pathspec = git_strarray{paths.data(), paths.size()};
  return statuses_with(repository, workdir, &options);
}

// Every entry's absolute path and kept bits, in the whole query's answer, then the
// repository's own ".git" as ignored, so that it and everything in it counts as ignored.
GitStatusList collect_statuses(git_repository* repository, const std::string& workdir,
                               unsigned parts, std::chrono::milliseconds wait) {
  if (log::enabled(log::Level::Info))
    log::info(kGitLog, "Getting Git statuses for repo with workdir {}", quote_os_str(workdir));
  if (!room_for_status(repository) || !regular_repository(repository))
    return {};
  const std::uint64_t failures = git_allocation_failures();
  const GitQuestion question(wait);
  bool given_up = false;
  std::optional<GitStatusList> statuses =
      collect_statuses_in_parts(repository, workdir, parts, kSplitFrom, wait, &given_up);
  if (!statuses && !given_up && git_allocation_failures() == failures) {
    const StatusListHandle list = read_status_list(repository);
    if (!list && !question.given_up())
      return {};
    if (list) {
      statuses.emplace();
      append_entries(list.get(), workdir, *statuses);
    }
  }
  if (given_up || question.given_up()) {
    log::error(kGitLog, "Error looking up Git statuses: {}", no_answer(wait));
    return {};
  }
  if (git_allocation_failures() != failures) {
    log::error(kGitLog, "Error looking up Git statuses: {}", kOutOfMemory);
    return {};
  }
  statuses->push_back({join_path(workdir, ".git"), kGitIgnored});
  return std::move(*statuses);
}

}  // namespace

std::optional<GitStatusList> collect_statuses_in_parts(git_repository* repository,
                                                       const std::string& workdir, unsigned parts,
                                                       std::size_t split_from,
                                                       std::chrono::milliseconds wait,
                                                       bool* given_up) {
  std::optional<std::vector<std::vector<std::string>>> dealt =
      top_level_parts(repository, workdir, parts, split_from);
  if (!dealt)
    return std::nullopt;
  // The index is read once, here, and only read by the parts: each part has a handle of its
  // own (its own caches of attributes, ignore rules and configuration), made and released
  // on this thread, and shares this index, which nothing changes while they run.
  git_index* raw_index = nullptr;
  if (lib().git_repository_index(&raw_index, repository) < 0) {
    lib().git_error_clear();
    return std::nullopt;
  }
  const std::unique_ptr<git_index, IndexFree> index(raw_index);
  std::optional<std::vector<std::string>> rest = index_only_names(raw_index, *dealt);
  if (!rest)
    return std::nullopt;
  if (!rest->empty())
    dealt->push_back(std::move(*rest));
  const std::string git_path = lib().git_repository_path(repository);
  std::vector<GitRepositoryHandle> handles;
  for (std::size_t i = 0; i < dealt->size(); ++i) {
    handles.push_back(part_handle(git_path, workdir, raw_index));
    if (!handles.back())
      return std::nullopt;
  }
  std::vector<std::optional<GitStatusList>> answers(dealt->size());
  {
    // Each part on a thread of its own, the first on this one; a thread that cannot be
    // started leaves its part to this one.
    std::atomic<bool> any_given_up{false};
    const auto ask = [&](std::size_t i) {
      const GitQuestion question(wait);
      answers[i] = query_names(handles[i].get(), workdir, (*dealt)[i]);
      if (question.given_up())
        any_given_up.store(true);
    };
    std::vector<std::thread> threads;
    std::vector<std::size_t> here = {0};
    for (std::size_t i = 1; i < dealt->size(); ++i) {
      try {
        threads.emplace_back(ask, i);
      } catch (const std::system_error&) {
        here.push_back(i);
      }
    }
    for (const std::size_t i : here)
      ask(i);
    for (std::thread& thread : threads)
      thread.join();
    if (any_given_up.load() && given_up)
      *given_up = true;
  }
  GitStatusList merged;
  for (std::optional<GitStatusList>& answer : answers) {
    if (!answer)
      return std::nullopt;
    merged.insert(merged.end(), std::make_move_iterator(answer->begin()),
                  std::make_move_iterator(answer->end()));
  }
  // The parts are disjoint; in path order the list is the whole query's.
  std::sort(merged.begin(), merged.end(),
            [](const GitStatusEntry& a, const GitStatusEntry& b) { return a.path < b.path; });
  return merged;
}

std::string open_flag_names(unsigned flags) {
  static constexpr std::pair<unsigned, std::string_view> kNames[] = {
      {kOpenNoSearch, "NO_SEARCH"}, {kOpenCrossFs, "CROSS_FS"}, {kOpenBare, "BARE"},
      {kOpenNoDotgit, "NO_DOTGIT"}, {kOpenFromEnv, "FROM_ENV"},
  };
  std::string names;
  for (const auto& [bit, name] : kNames) {
    if ((flags & bit) == 0)
      continue;
    if (!names.empty())
      names += " | ";
    names += name;
  }
  return names;
}

bool ensure_libgit2() {
  static const bool ready = [] {
    std::string error;
    if (!load_libgit2(error)) {
      log::error(kGitLog, "Error loading libgit2: {}", text::escaped_text(error));
      return false;
    }
    // Before the first allocation, which initialising makes.
    if (lib().git_libgit2_opts(GIT_OPT_SET_ALLOCATOR, reserve_allocator()) < 0)
      lib().git_error_clear();
    const int code = lib().git_libgit2_init();
    // A libgit2 that could not initialise has no error record to ask (making one is what
    // failed, short of memory).
    if (code < 0) {
      log::error(kGitLog, "Error initialising libgit2 (code {})", code);
      return false;
    }
    return true;
  }();
  return ready;
}

void GitRepositoryFree::operator()(git_repository* repository) const {
  lib().git_repository_free(repository);
}

GitRepoEntry::GitRepoEntry(std::string workdir, std::string query_path, GitRepositoryHandle handle,
                           unsigned status_parts, std::chrono::milliseconds wait)
    : workdir_(std::move(workdir)),
      query_path_(std::move(query_path)),
      covered_{normal_form(query_path_)},
      status_parts_(status_parts),
      wait_(wait),
      state_(Unqueried{std::move(handle)}) {}

void GitRepoEntry::add_merged_path(std::string path) {
  covered_.push_back(normal_form(path));
  merged_paths_.push_back(std::move(path));
}

bool GitRepoEntry::covers(std::string_view path) const {
  return covers_normalized(normal_form(path));
}

bool GitRepoEntry::covers_normalized(std::string_view path) const {
  return std::any_of(covered_.begin(), covered_.end(),
                     [&](const std::string& base) { return normal_starts_with(path, base); });
}

GitFileStatus GitRepoEntry::status(std::string_view target, bool is_directory) const {
  // Once collected, the index never changes: questions read it side by side, without the
  // lock, which every worker would otherwise queue on for each of its files.
  if (const GitStatusIndex* ready = ready_.load(std::memory_order_acquire)) {
    if (log::enabled(log::Level::Debug))
      log::debug(kGitLog, "Git repo {} has been found in cache", quote_os_str(workdir_));
    return ready->lookup(target, is_directory);
  }
  const std::lock_guard lock(mutex_);
  if (const auto* queried = std::get_if<Queried>(&state_)) {
    if (log::enabled(log::Level::Debug))
      log::debug(kGitLog, "Git repo {} has been found in cache", quote_os_str(workdir_));
    return queried->index.lookup(target, is_directory);
  }
  auto* unqueried = std::get_if<Unqueried>(&state_);
  // `Querying` is left behind only by a collection that was cut short: nothing is known.
  if (!unqueried)
    return {};
  if (log::enabled(log::Level::Debug))
    log::debug(kGitLog, "Querying Git repo {} for the first time", quote_os_str(workdir_));
  GitRepositoryHandle handle = std::move(unqueried->handle);
  state_ = Querying{};
  GitStatusIndex index(collect_statuses(handle.get(), workdir_, status_parts_, wait_));
  const GitFileStatus answer = index.lookup(target, is_directory);
  state_ = Queried{std::move(index)};
  ready_.store(&std::get<Queried>(state_).index, std::memory_order_release);
  return answer;
}

bool GitRepoEntry::queried() const {
  const std::lock_guard lock(mutex_);
  return !std::holds_alternative<Unqueried>(state_);
}

bool cache_covers_path(const GitRepoEntry& entry, std::string_view path) {
  return entry.covers(path);
}

std::variant<std::unique_ptr<GitRepoEntry>, std::string> discover_git_repo(
    std::string path, unsigned flags, unsigned status_parts, std::chrono::milliseconds wait) {
  if (log::enabled(log::Level::Info))
    log::info(kGitLog, "Opening Git repository for {} ({})", quote_os_str(path),
              open_flag_names(flags));
  if (!ensure_libgit2()) {
    log::error(kGitLog, "Error opening Git repository for {}: {}", quote_os_str(path),
               "libgit2 could not be initialised");
    return path;
  }
  if (path.find('\0') != std::string::npos) {
    log::error(kGitLog, "Error opening Git repository for {}: {}", quote_os_str(path),
               "the path holds a NUL byte");
    return path;
  }
  if (!room_for_git(kOpenBytes)) {
    log::error(kGitLog, "Error opening Git repository for {}: {}", quote_os_str(path), kNoRoom);
    return path;
  }
  git_repository* raw = nullptr;
  const std::uint64_t failures = git_allocation_failures();
  const GitQuestion question(wait);
  const int code = lib().git_repository_open_ext(&raw, path.c_str(), flags, "");
  if (question.given_up()) {
    if (code == 0)
      lib().git_repository_free(raw);
    lib().git_error_clear();
    log::error(kGitLog, "Error opening Git repository for {}: {}", quote_os_str(path),
               no_answer(wait));
    return path;
  }
  if (code < 0) {
    const std::string error = git_error_text(code);
    log::error(kGitLog, "Error opening Git repository for {}: {}", quote_os_str(path), error);
    return path;
  }
  GitRepositoryHandle handle(raw);
  if (git_allocation_failures() != failures) {
    log::error(kGitLog, "Error opening Git repository for {}: {}", quote_os_str(path),
               kOutOfMemory);
    return path;
  }
  const char* workdir = lib().git_repository_workdir(raw);
  if (!workdir) {
    log::warn(kGitLog, "Repository has no workdir?");
    return path;
  }
  return std::make_unique<GitRepoEntry>(workdir, std::move(path), std::move(handle), status_parts,
                                        wait);
}

GitFileStatus GitDirectoryLookup::status(std::string_view name, bool is_directory) const {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos)
    return cache_->status_for_path(join_path(path_, name), is_directory);
  const GitRepoEntry* entry = entry_;
  for (const auto& [own_name, own_entry] : named_) {
    if (own_name == name) {
      entry = own_entry;
      break;
    }
  }
  if (!entry)
    return {};
  return entry->status(join_path(canonical_, name), is_directory);
}

bool GitDirectoryLookup::is_ignored(std::string_view name) const {
  return status(name, false).unstaged == GitStatusKind::Ignored;
}

const GitRepoEntry* GitRepoCache::covering(std::string_view path) const {
  const std::string normal = normal_form(path);
  for (const auto& entry : repositories_) {
    if (entry->covers_normalized(normal))
      return entry.get();
  }
  return nullptr;
}

GitFileStatus GitRepoCache::status_for_path(std::string_view path, bool is_directory) const {
  const GitRepoEntry* entry = covering(path);
  if (!entry)
    return {};
  return entry->status(status_lookup_path(path), is_directory);
}

GitDirectoryLookup GitRepoCache::directory(std::string_view path,
                                           std::optional<std::string_view> canonical) const {
  GitDirectoryLookup lookup;
  lookup.cache_ = this;
  lookup.path_ = std::string(path);
  const std::string normal = normal_form(path);
  std::size_t first = 0;
  for (; first < repositories_.size(); ++first) {
    if (repositories_[first]->covers_normalized(normal)) {
      lookup.entry_ = repositories_[first].get();
      break;
    }
  }
  // An earlier repository that does not cover the directory can still cover one entry of it,
  // when one of its own paths names exactly that entry.
  for (std::size_t i = 0; i < first; ++i) {
    for (const std::string& own : repositories_[i]->covered_) {
      const std::size_t slash = own.rfind('/');
      const std::string_view parent = slash == std::string::npos
                                          ? std::string_view()
                                          : std::string_view(own).substr(0, slash == 0 ? 1 : slash);
      const std::string_view name = slash == std::string::npos
                                        ? std::string_view(own)
                                        : std::string_view(own).substr(slash + 1);
      if (parent == normal && !name.empty() && name != "." && name != "..")
        lookup.named_.emplace_back(std::string(name), repositories_[i].get());
    }
  }
  if (lookup.entry_ || !lookup.named_.empty())
    lookup.canonical_ = canonical ? std::string(*canonical) : absolute_lookup_path(path);
  return lookup;
}

bool GitRepoCache::is_ignored(const std::string& path) const {
  return status_for_path(path, false).unstaged == GitStatusKind::Ignored;
}

std::unique_ptr<const GitIgnoredEntries> GitRepoCache::entries_of(const DirListing& listing) const {
  GitDirectoryLookup lookup = directory(
      listing.path,
      listing.real_path ? std::optional<std::string_view>(*listing.real_path) : std::nullopt);
  if (!lookup.any_covered())
    return nullptr;
  return std::make_unique<GitDirectoryLookup>(std::move(lookup));
}

GitRepoCache build_git_cache(const std::vector<std::string>& paths,
                             std::optional<std::string_view> git_dir, unsigned status_parts,
                             std::chrono::milliseconds wait) {
  GitRepoCache cache;
  cache.repositories_.reserve(paths.size() + 1);
  GitRepoEntry* git_dir_entry = nullptr;
  if (git_dir) {
    auto found =
        discover_git_repo(std::string(*git_dir), kOpenNoSearch | kOpenNoDotgit, status_parts, wait);
    if (auto* entry = std::get_if<std::unique_ptr<GitRepoEntry>>(&found)) {
      log::debug(kGitLog, "Opened GIT_DIR repo");
      git_dir_entry = entry->get();
      cache.repositories_.push_back(std::move(*entry));
    } else {
      cache.gitless_paths_.push_back(std::move(std::get<std::string>(found)));
    }
  }
  std::vector<std::string> gitless_normal;
  for (const std::string& gitless : cache.gitless_paths_)
    gitless_normal.push_back(normal_form(gitless));

  for (const std::string& path : paths) {
    const std::string normal = normal_form(path);
    if (std::find(gitless_normal.begin(), gitless_normal.end(), normal) != gitless_normal.end()) {
      if (log::enabled(log::Level::Debug))
        log::debug(kGitLog, "Skipping {} because it already came back Gitless", quote_os_str(path));
      continue;
    }
    if (cache.covering(path)) {
      if (log::enabled(log::Level::Debug))
        log::debug(kGitLog, "Skipping {} because we already queried it", quote_os_str(path));
      continue;
    }
    auto found = discover_git_repo(path, kOpenFromEnv, status_parts, wait);
    if (auto* gitless = std::get_if<std::string>(&found)) {
      // Discovery does not look at GIT_DIR when it is given a path, so a work tree whose
      // repository lives elsewhere is found only through the repository GIT_DIR names.
      if (git_dir_entry && normal_starts_with(normal_form(absolute_lookup_path(path)),
                                              normal_form(git_dir_entry->workdir()))) {
        if (log::enabled(log::Level::Debug))
          log::debug(kGitLog, "Adding to existing repo (workdir matches with {})",
                     quote_os_str(git_dir_entry->workdir()));
        git_dir_entry->add_merged_path(path);
        continue;
      }
      gitless_normal.push_back(normal);
      cache.gitless_paths_.push_back(std::move(*gitless));
      continue;
    }
    std::unique_ptr<GitRepoEntry>& entry = std::get<std::unique_ptr<GitRepoEntry>>(found);
    const std::string workdir = normal_form(entry->workdir());
    const auto same = std::find_if(
        cache.repositories_.begin(), cache.repositories_.end(),
        [&](const auto& existing) { return normal_form(existing->workdir()) == workdir; });
    if (same != cache.repositories_.end()) {
      if (log::enabled(log::Level::Debug))
        log::debug(kGitLog, "Adding to existing repo (workdir matches with {})",
                   quote_os_str((*same)->workdir()));
      (*same)->add_merged_path(entry->query_path());
      continue;
    }
    log::debug(kGitLog, "Discovered new Git repo");
    cache.repositories_.push_back(std::move(entry));
  }
  return cache;
}

GitFileStatus git_status_for_path(const GitRepoCache& cache, std::string_view path,
                                  bool is_directory) {
  return cache.status_for_path(path, is_directory);
}

std::optional<std::string> display_branch(std::string_view name) {
  if (!utf8::is_valid(name))
    return std::nullopt;
  if (name.size() <= 10)
    return std::string(name);
  std::size_t cut = 8;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
    --cut;
  return std::string(name.substr(0, cut)) + "..";
}

namespace {

// The branch and, with `ask_status`, the state of the work tree of an open repository.
SubdirRepoInfo subdir_repo_facts(git_repository* raw, bool ask_status) {
  using State = SubdirRepoInfo::State;
  SubdirRepoInfo info;
  git_reference* head = nullptr;
  const int code = lib().git_repository_head(&head, raw);
  if (code == kNotFound || code == kUnbornBranch) {
    lib().git_error_clear();
  } else if (code < 0) {
    if (log::enabled(log::Level::Error))
      log::error(kGitLog, "Error looking up Git branch: {}", git_error_text(code));
    else
      lib().git_error_clear();
  } else {
    const std::unique_ptr<git_reference, ReferenceFree> reference(head);
    if (const char* name = lib().git_reference_shorthand(head))
      info.branch = display_branch(name);
  }
  if (!ask_status) {
    info.state = State::StatusNotAsked;
    return info;
  }
  if (!room_for_status(raw) || !regular_repository(raw))
    return {};
  const StatusListHandle list = read_status_list(raw);
  if (!list)
    return {};
  info.state = State::Clean;
  const std::size_t count = lib().git_status_list_entrycount(list.get());
  for (std::size_t i = 0; i < count; ++i) {
    const git_status_entry* entry = lib().git_status_byindex(list.get(), i);
    if (entry && (static_cast<std::uint32_t>(entry->status) & kGitStatusMask) != kGitIgnored) {
      info.state = State::Dirty;
      break;
    }
  }
  return info;
}

}  // namespace

SubdirRepoInfo subdir_repo_info(std::string_view path, bool is_directory, bool ask_status,
                                std::chrono::milliseconds wait) {
  if (!is_directory)
    return {};
  const std::string absolute = absolute_lookup_path(path);
  if (!ensure_libgit2() || absolute.find('\0') != std::string::npos)
    return {};
  if (!room_for_git(kOpenBytes))
    return {};
  const std::uint64_t failures = git_allocation_failures();
  const GitQuestion question(wait);
  git_repository* raw = nullptr;
  if (lib().git_repository_open(&raw, absolute.c_str()) < 0) {
    lib().git_error_clear();
    return {};
  }
  const GitRepositoryHandle repository(raw);
  const SubdirRepoInfo info = subdir_repo_facts(raw, ask_status);
  if (question.given_up()) {
    log::error(kGitLog, "Error looking up Git statuses: {}", no_answer(wait));
    return {};
  }
  if (git_allocation_failures() != failures) {
    log::error(kGitLog, "Error looking up Git statuses: {}", kOutOfMemory);
    return {};
  }
  return info;
}

}  // namespace kiv::fs::feature
