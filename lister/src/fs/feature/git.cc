// The git status cache and the repository facts of directory rows, through libgit2.
#include "fs/feature/git.h"

#include <git2.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "fs/path.h"
#include "logger.h"
#include "output/escape.h"
#include "quote.h"
#include "utf8.h"

namespace kiv::fs::feature {

namespace {

constexpr std::string_view kGitLog = "kiv::fs::feature::git";

// libgit2's error codes for a reference that does not exist and for a branch with no commit.
constexpr int kNotFound = GIT_ENOTFOUND;
constexpr int kUnbornBranch = GIT_EUNBORNBRANCH;

// Outside text (libgit2's messages name paths) with its control characters made visible, as
// names are, so that a log line cannot drive the terminal.
std::string visible(std::string_view text) {
  std::vector<output::StyledText> pieces;
  output::escape_name_borrowed(text, pieces, {}, {});
  std::string out;
  for (const output::StyledText& piece : pieces)
    out.append(piece.text());
  return out;
}

// libgit2's last error after a failed call returning `code`; the thread's error is cleared.
std::string git_error_text(int code) {
  const git_error* error = git_error_last();
  std::string text =
      error && error->message
          ? fmt::format("{} (class {}, code {})", visible(error->message), error->klass, code)
          : fmt::format("an unknown git error occurred (code {})", code);
  git_error_clear();
  return text;
}

struct StatusListFree {
  void operator()(git_status_list* list) const { git_status_list_free(list); }
};
using StatusListHandle = std::unique_ptr<git_status_list, StatusListFree>;

struct ReferenceFree {
  void operator()(git_reference* reference) const { git_reference_free(reference); }
};

// The status list of `repository` with libgit2's defaults (index and work tree compared,
// untracked files listed one by one, ignored ones too, an ignored directory as one entry);
// nothing when it cannot be read.
StatusListHandle read_status_list(git_repository* repository) {
  git_status_list* list = nullptr;
  const int code = git_status_list_new(&list, repository, nullptr);
  if (code < 0) {
    if (log::enabled(log::Level::Error))
      log::error(kGitLog, "Error looking up Git statuses: {}", git_error_text(code));
    else
      git_error_clear();
    return nullptr;
  }
  return StatusListHandle(list);
}

// Every entry's absolute path and kept bits, then the repository's own ".git" as ignored, so
// that it and everything in it counts as ignored.
GitStatusList collect_statuses(git_repository* repository, const std::string& workdir) {
  if (log::enabled(log::Level::Info))
    log::info(kGitLog, "Getting Git statuses for repo with workdir {}", quote_os_str(workdir));
  const StatusListHandle list = read_status_list(repository);
  if (!list)
    return {};
  const std::size_t count = git_status_list_entrycount(list.get());
  GitStatusList statuses;
  statuses.reserve(count + 1);
  for (std::size_t i = 0; i < count; ++i) {
    const git_status_entry* entry = git_status_byindex(list.get(), i);
    if (!entry)
      continue;
    const git_diff_delta* delta =
        entry->head_to_index ? entry->head_to_index : entry->index_to_workdir;
    if (!delta || !delta->old_file.path)
      continue;
    statuses.push_back({join_path(workdir, delta->old_file.path),
                        static_cast<std::uint32_t>(entry->status) & kGitStatusMask});
  }
  statuses.push_back({join_path(workdir, ".git"), kGitIgnored});
  return statuses;
}

}  // namespace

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
    const int code = git_libgit2_init();
    if (code < 0) {
      log::error(kGitLog, "Error initialising libgit2: {}", git_error_text(code));
      return false;
    }
    return true;
  }();
  return ready;
}

void GitRepositoryFree::operator()(git_repository* repository) const {
  git_repository_free(repository);
}

GitRepoEntry::GitRepoEntry(std::string workdir, std::string query_path, GitRepositoryHandle handle)
    : workdir_(std::move(workdir)),
      query_path_(std::move(query_path)),
      covered_{normal_form(query_path_)},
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
  GitStatusIndex index(collect_statuses(handle.get(), workdir_));
  const GitFileStatus answer = index.lookup(target, is_directory);
  state_ = Queried{std::move(index)};
  return answer;
}

bool GitRepoEntry::queried() const {
  const std::lock_guard lock(mutex_);
  return !std::holds_alternative<Unqueried>(state_);
}

bool cache_covers_path(const GitRepoEntry& entry, std::string_view path) {
  return entry.covers(path);
}

std::variant<std::unique_ptr<GitRepoEntry>, std::string> discover_git_repo(std::string path,
                                                                           unsigned flags) {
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
  git_repository* raw = nullptr;
  const int code = git_repository_open_ext(&raw, path.c_str(), flags, "");
  if (code < 0) {
    const std::string error = git_error_text(code);
    log::error(kGitLog, "Error opening Git repository for {}: {}", quote_os_str(path), error);
    return path;
  }
  GitRepositoryHandle handle(raw);
  const char* workdir = git_repository_workdir(raw);
  if (!workdir) {
    log::warn(kGitLog, "Repository has no workdir?");
    return path;
  }
  return std::make_unique<GitRepoEntry>(workdir, std::move(path), std::move(handle));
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

bool wants_git_cache(const options::ListingOptions& options) {
  if (options.filter.git_ignore == options::GitIgnoreMode::CheckAndIgnore)
    return true;
  const options::DetailsOptions* details = nullptr;
  if (const auto* long_view = std::get_if<options::DetailsOptions>(&options.view.mode))
    details = long_view;
  else if (const auto* grid = std::get_if<options::GridDetailsOptions>(&options.view.mode))
    details = &grid->details;
  return details && details->table && details->table->columns.git;
}

std::optional<GitRepoCache> build_git_cache(const options::ListingOptions& options,
                                            const std::vector<std::string>& paths,
                                            std::optional<std::string_view> git_dir) {
  if (!wants_git_cache(options))
    return std::nullopt;
  GitRepoCache cache;
  cache.repositories_.reserve(paths.size() + 1);
  GitRepoEntry* git_dir_entry = nullptr;
  if (git_dir) {
    auto found = discover_git_repo(std::string(*git_dir), kOpenNoSearch | kOpenNoDotgit);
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
    auto found = discover_git_repo(path, kOpenFromEnv);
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

std::optional<GitRepoCache> build_git_cache(const options::ListingOptions& options,
                                            const std::vector<std::string>& paths) {
  std::optional<std::string_view> git_dir;
  if (const char* value = std::getenv("GIT_DIR"); value && utf8::is_valid(value))
    git_dir = value;
  return build_git_cache(options, paths, git_dir);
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

SubdirRepoInfo subdir_repo_info(std::string_view path, bool is_directory, bool ask_status) {
  using State = SubdirRepoInfo::State;
  if (!is_directory)
    return {};
  const std::string absolute = absolute_lookup_path(path);
  if (!ensure_libgit2() || absolute.find('\0') != std::string::npos)
    return {};
  git_repository* raw = nullptr;
  if (git_repository_open(&raw, absolute.c_str()) < 0) {
    git_error_clear();
    return {};
  }
  const GitRepositoryHandle repository(raw);

  SubdirRepoInfo info;
  git_reference* head = nullptr;
  const int code = git_repository_head(&head, raw);
  if (code == kNotFound || code == kUnbornBranch) {
    git_error_clear();
  } else if (code < 0) {
    if (log::enabled(log::Level::Error))
      log::error(kGitLog, "Error looking up Git branch: {}", git_error_text(code));
    else
      git_error_clear();
  } else {
    const std::unique_ptr<git_reference, ReferenceFree> reference(head);
    if (const char* name = git_reference_shorthand(head))
      info.branch = display_branch(name);
  }
  if (!ask_status) {
    info.state = State::StatusNotAsked;
    return info;
  }
  const StatusListHandle list = read_status_list(raw);
  if (!list)
    return {};
  info.state = State::Clean;
  const std::size_t count = git_status_list_entrycount(list.get());
  for (std::size_t i = 0; i < count; ++i) {
    const git_status_entry* entry = git_status_byindex(list.get(), i);
    if (entry && (static_cast<std::uint32_t>(entry->status) & kGitStatusMask) != kGitIgnored) {
      info.state = State::Dirty;
      break;
    }
  }
  return info;
}

}  // namespace kiv::fs::feature
