// Status words, the fold of a status list and its sorted index, and the paths status
// questions ask about.
#include "fs/feature/git_status.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <utility>

#include "fs/io_counts.h"
#include "fs/path.h"

namespace kiv::fs::feature {

namespace {

// True when `path` is absolute and already written as `normalized_path` would write it: the
// paths the cache compares are nearly always so, and checking is cheaper than rewriting.
bool is_normal_absolute(std::string_view path) {
  if (path.empty() || path[0] != '/')
    return false;
  if (path.size() == 1)
    return true;
  if (path.back() == '/')
    return false;
  std::size_t start = 1;
  for (;;) {
    const std::size_t end = path.find('/', start);
    // For the last piece `end` is npos, and `substr` cuts the oversized length to what is left.
    // "/a//b" fails at its empty second piece; ".." passes as a component like others.
    const std::string_view piece = path.substr(start, end - start);
    if (piece.empty() || piece == ".")
      return false;
    if (end == std::string_view::npos)
      return true;
    start = end + 1;
  }
}

// Kind and bytes must both agree, so "/r/srcx" does not start with "/r/src". An empty `base`
// matches every path.
bool components_start_with(const std::vector<PathComponent>& path,
                           const std::vector<PathComponent>& base) {
  if (base.size() > path.size())
    return false;
  for (std::size_t i = 0; i < base.size(); ++i) {
    if (path[i].kind != base[i].kind || path[i].bytes != base[i].bytes)
      return false;
  }
  return true;
}
std::optional<std::string> current_directory() {
  // With a null buffer `getcwd` allocates the text itself, so it is copied and then freed here.
  char* cwd = ::getcwd(nullptr, 0);
  if (!cwd)
    return std::nullopt;
  std::string text(cwd);
  std::free(cwd);
  return text;
}

std::string joined_with_current_directory(std::string_view path) {
  if (!path.empty() && path[0] == '/')
    return std::string(path);
  return join_path(current_directory().value_or("."), path);
}

std::optional<std::string> canonical(const std::string& path) {
  // `c_str()` would end at an embedded NUL, and `realpath` would then resolve a shorter, different
  // path. Such a path is turned away before the call is counted.
  if (path.find('\0') != std::string::npos)
    return std::nullopt;
  count_io(IoCall::CanonicalPath);
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved)
    return std::nullopt;
  std::string text(resolved);
  std::free(resolved);
  return text;
}

// The bits that give a kind, in the order they are tested: the first set one wins.
struct KindBit {
  std::uint32_t bit;
  GitStatusKind kind;
};
constexpr KindBit kIndexBits[] = {
    {0x1, GitStatusKind::New},     {0x2, GitStatusKind::Modified},    {0x4, GitStatusKind::Deleted},
    {0x8, GitStatusKind::Renamed}, {0x10, GitStatusKind::TypeChange},
};
// Renamed is tested before type change, and conflicted after ignored.
constexpr KindBit kWorktreeBits[] = {
    {0x80, GitStatusKind::New},          {0x100, GitStatusKind::Modified},
    {0x200, GitStatusKind::Deleted},     {0x800, GitStatusKind::Renamed},
    {0x400, GitStatusKind::TypeChange},  {0x4000, GitStatusKind::Ignored},
    {0x8000, GitStatusKind::Conflicted},
};

template <std::size_t N>
GitStatusKind first_kind(std::uint32_t word, const KindBit (&bits)[N]) {
  // 0x1E against the index bits: 0x1 is not set, 0x2 is, so the answer is Modified and the later
  // bits are not looked at.
  for (const KindBit& entry : bits) {
    if (word & entry.bit)
      return entry.kind;
  }
  return GitStatusKind::NotModified;
}

GitFileStatus status_of_word(std::uint32_t word) {
  return {index_status_kind(word), worktree_status_kind(word)};
}

}  // namespace

std::string normal_form(std::string path) {
  if (is_normal_absolute(path))
    return path;
  return normalized_path(path);
}

std::string normal_form(std::string_view path) {
  // The explicit string selects the overload above; passing the view on would call this function
  // again without end.
  return normal_form(std::string(path));
}

bool normal_starts_with(std::string_view path, std::string_view base) {
  if (base.empty())
    return true;
  if (!path.starts_with(base))
    return false;
  // After the text matches, the prefix must end at a component border: the texts are equal, `base`
  // is the root with its own "/", or "/" comes next. "/r/srcx" fails for "/r/src" because its next
  // byte is "x".
  return path.size() == base.size() || base.back() == '/' || path[base.size()] == '/';
}

GitStatusKind index_status_kind(std::uint32_t word) {
  return first_kind(word, kIndexBits);
}

GitStatusKind worktree_status_kind(std::uint32_t word) {
  return first_kind(word, kWorktreeBits);
}

GitFileStatus fold_statuses_at(const GitStatusList& list, std::string_view target,
                               bool is_directory) {
  const std::vector<PathComponent> wanted = path_components(target);
  std::uint32_t word = 0;
  for (const GitStatusEntry& entry : list) {
    const std::vector<PathComponent> path = path_components(entry.path);
    bool matches;
    // The comparison turns around for ignored-only entries: the entry must lie at or above the
    // target, so an ignored file does not mark its parent directory. A word such as 0x4080 has
    // another bit as well and is handled as an ordinary change.
    if (entry.word == kGitIgnored)
      matches = components_start_with(wanted, path);
    else if (is_directory)
      matches = components_start_with(path, wanted);
    else
      matches = path.size() == wanted.size() && components_start_with(path, wanted);
    if (matches)
      word |= entry.word;
  }
  return status_of_word(word);
}

GitFileStatus fold_statuses(const GitStatusList& list, std::string_view path, bool is_directory) {
  return fold_statuses_at(list, status_lookup_path(path), is_directory);
}

GitStatusIndex::GitStatusIndex(const GitStatusList& list) {
  // Status bits all lie below 0x10000, and only they decide the answer.
  std::vector<std::pair<std::string, std::uint16_t>> changes;
  changes.reserve(list.size());
  for (const GitStatusEntry& entry : list) {
    const auto bits = static_cast<std::uint16_t>(entry.word & 0xFFFF);
    if (entry.word == kGitIgnored)
      ignored_paths_.push_back(normal_form(entry.path));
    else if (bits != 0)
      changes.emplace_back(normal_form(entry.path), bits);
  }
  // `unique` drops only neighbouring duplicates, and `ignored_at_or_above` searches by halves, so
  // both need this sort.
  std::sort(ignored_paths_.begin(), ignored_paths_.end());
  ignored_paths_.erase(std::unique(ignored_paths_.begin(), ignored_paths_.end()),
                       ignored_paths_.end());

  std::sort(changes.begin(), changes.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::uint16_t> words;
  // Equal paths are neighbours now and collapse into one entry with their words OR-ed, so their
  // order among themselves does not matter. `words` and `change_paths_` grow together and share
  // their indexes.
  for (auto& [path, bits] : changes) {
    if (!change_paths_.empty() && change_paths_.back() == path) {
      words.back() |= bits;
      continue;
    }
    change_paths_.push_back(std::move(path));
    words.push_back(bits);
  }
  const std::size_t n = words.size();
  range_or_.push_back(std::move(words));
  // Each level joins two neighbouring spans of the level before. Five words give levels of 5, 4
  // and 2 entries, and span 8 is no longer built. `half` is taken afresh each turn because the
  // `push_back` may move the vectors and leave the reference dangling.
  for (std::size_t span = 2; span <= n; span *= 2) {
    const std::vector<std::uint16_t>& half = range_or_.back();
    std::vector<std::uint16_t> level(n - span + 1);
    for (std::size_t i = 0; i < level.size(); ++i)
      level[i] = half[i] | half[i + span / 2];
    range_or_.push_back(std::move(level));
  }
}

std::uint32_t GitStatusIndex::changes_at(std::string_view target) const {
  const auto found = std::lower_bound(change_paths_.begin(), change_paths_.end(), target);
  if (found == change_paths_.end() || *found != target)
    return 0;
  return range_or_[0][static_cast<std::size_t>(found - change_paths_.begin())];
}

std::uint32_t GitStatusIndex::changes_below(std::string_view target) const {
  std::size_t begin = 0;
  std::size_t end = change_paths_.size();
  std::uint32_t word = 0;
  if (!target.empty()) {
    // Everything below `target` begins with it and a "/", and sorts before the texts that
    // have the byte after "/" in that place.
    std::string prefix(target);
    // The target's own entry is looked up apart, because "/r/src x" sorts between "/r/src" and
    // "/r/src/" and would fall into a joint range. The root already ends in "/", so its own entry
    // lies inside the range.
    if (prefix.back() != '/') {
      word = changes_at(target);
      prefix += '/';
    }
    begin = static_cast<std::size_t>(
        std::lower_bound(change_paths_.begin(), change_paths_.end(), prefix) -
        change_paths_.begin());
    // "0" follows "/" in byte order, so for "/r/src" the range runs from "/r/src/" up to, but not
    // including, "/r/src0".
    prefix.back() = '/' + 1;
    end = static_cast<std::size_t>(
        std::lower_bound(change_paths_.begin(), change_paths_.end(), prefix) -
        change_paths_.begin());
  }
  // An empty range must stop here: the bit width of 0 is 0, and the level below would wrap around.
  if (begin >= end)
    return word;
  // Two spans of the largest power of two that fits cover the range, and their overlap does no
  // harm to an OR. For words 2 to 6, five of them, the level is 2: one span covers 2 to 5, the
  // other 3 to 6.
  const std::size_t level = static_cast<std::size_t>(std::bit_width(end - begin)) - 1;
  const std::vector<std::uint16_t>& ors = range_or_[level];
  return word | ors[begin] | ors[end - (std::size_t{1} << level)];
}

bool GitStatusIndex::ignored_at_or_above(std::string_view target) const {
  if (ignored_paths_.empty())
    return false;
  const auto has = [this](std::string_view path) {
    return std::binary_search(ignored_paths_.begin(), ignored_paths_.end(), path);
  };
  // Every leading run of whole components: "", "/", "/a", "/a/b", ... and the target itself.
  if (has(""))
    return true;
  if (!target.empty() && target[0] == '/' && has("/"))
    return true;
  // Starts at 1 because the "/" at 0 would only ask for "" again. For "/r/build/out.o" this asks
  // for "/r" and "/r/build", and the full path follows after the loop.
  for (std::size_t i = 1; i < target.size(); ++i) {
    if (target[i] == '/' && has(target.substr(0, i)))
      return true;
  }
  return has(target);
}

GitFileStatus GitStatusIndex::lookup(std::string_view target, bool is_directory) const {
  // The questions' paths are nearly always in normal form already: no copy for them.
  std::string rewritten;
  if (!is_normal_absolute(target))
    rewritten = normalized_path(target);
  // `path` is only a view, so `rewritten` is declared outside the condition to live as long as it
  // does.
  const std::string_view path = rewritten.empty() ? target : std::string_view(rewritten);
  std::uint32_t word = is_directory ? changes_below(path) : changes_at(path);
  if (ignored_at_or_above(path))
    word |= kGitIgnored;
  return status_of_word(word);
}

std::string absolute_lookup_path(std::string_view path) {
  std::string joined = joined_with_current_directory(path);
  std::optional<std::string> resolved = canonical(joined);
  return resolved ? std::move(*resolved) : joined;
}

std::string status_lookup_path(std::string_view path) {
  std::string joined = joined_with_current_directory(path);
  const std::optional<PathComponent> last = last_component(joined);
  // A last component such as ".." names no entry of its own that could be kept, so the whole path
  // is resolved.
  if (!last || last->kind != ComponentKind::Normal) {
    std::optional<std::string> resolved = canonical(joined);
    return resolved ? std::move(*resolved) : joined;
  }
  const std::optional<std::string_view> parent = parent_path(joined);
  if (!parent || parent->empty())
    return joined;
  const std::optional<std::string> resolved = canonical(std::string(*parent));
  // A parent that cannot be resolved, for instance a missing directory, leaves the joined path as
  // it is. Otherwise, with `linked` pointing to `real`, "linked/link" becomes "real/link" and the
  // final link is not followed.
  if (!resolved)
    return joined;
  return join_path(*resolved, last->bytes);
}

}  // namespace kiv::fs::feature
