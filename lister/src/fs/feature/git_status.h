// What a git status list says about a path: the status words and their kinds, the plain fold
// over a whole list, the sorted index that answers the same in logarithmic time, and the
// paths that status questions ask about.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::fs::feature {

/// What one side (the index, or the work tree) of a path's status says, in this order.
enum class GitStatusKind : std::uint8_t {
  NotModified,
  New,
  Modified,
  Deleted,
  Renamed,
  TypeChange,
  Ignored,
  Conflicted,
};

/// The staged (index) and unstaged (work tree, ignored, conflicted) kinds of a path. The
/// default is the answer for a path no repository covers.
struct GitFileStatus {
  GitStatusKind staged = GitStatusKind::NotModified;
  GitStatusKind unstaged = GitStatusKind::NotModified;
  bool operator==(const GitFileStatus&) const = default;
};

/// libgit2's status bits that the cache keeps (the unreadable bit is dropped).
inline constexpr std::uint32_t kGitStatusMask = 0xCF9F;
/// The ignored bit: an entry whose word is exactly this covers everything below its path.
inline constexpr std::uint32_t kGitIgnored = 0x4000;

/// The staged kind of a status word: new, modified, deleted, renamed, type change, first wins.
GitStatusKind index_status_kind(std::uint32_t word);
/// The unstaged kind of a status word: new, modified, deleted, renamed, type change, ignored,
/// conflicted, first wins.
GitStatusKind worktree_status_kind(std::uint32_t word);

/// One entry of a repository's status list: an absolute path and its status word.
struct GitStatusEntry {
  std::string path;
  std::uint32_t word = 0;
};
using GitStatusList = std::vector<GitStatusEntry>;

/// The status of `target` (an absolute path) by a scan of the whole list, comparing whole
/// components: an ignored-only entry counts for everything below it; a directory collects
/// every other entry below it; a file only the entries equal to it.
GitFileStatus fold_statuses_at(const GitStatusList& list, std::string_view target,
                               bool is_directory);

/// The same for a path as the lister has it (see `status_lookup_path`).
GitFileStatus fold_statuses(const GitStatusList& list, std::string_view path, bool is_directory);

/// A status list sorted once, so that a file's question is a binary search and a directory's
/// the OR of a range. Answers exactly what `fold_statuses_at` answers for the same list.
class GitStatusIndex {
 public:
  GitStatusIndex() = default;
  explicit GitStatusIndex(const GitStatusList& list);

  GitFileStatus lookup(std::string_view target, bool is_directory) const;

 private:
  std::uint32_t changes_below(std::string_view target) const;
  std::uint32_t changes_at(std::string_view target) const;
  bool ignored_at_or_above(std::string_view target) const;

  // Paths of the entries that are not ignored-only, in normal form, sorted and unique (the
  // words of equal paths OR-ed); `range_or_[k][i]` is the OR of words i to i + 2^k - 1.
  std::vector<std::string> change_paths_;
  std::vector<std::vector<std::uint16_t>> range_or_;
  // Paths of the ignored-only entries, in normal form, sorted and unique.
  std::vector<std::string> ignored_paths_;
};

/// The current directory joined with `path` (already absolute: as it is; no current
/// directory: "." instead), made canonical; the joined path when that fails.
std::string absolute_lookup_path(std::string_view path);

/// The path a status question asks about: like `absolute_lookup_path`, but only the parent is
/// made canonical and the last name is kept, so that a symbolic link answers for itself (git
/// tracks the link, not what it points to). "." and ".." as the last component, and the root,
/// are made canonical whole.
std::string status_lookup_path(std::string_view path);

/// One text for all the texts of a path that name the same components ("/a//b/" and "/a/./b"
/// both give "/a/b"), so that comparing paths component by component is comparing texts.
std::string normal_form(std::string path);
std::string normal_form(std::string_view path);

/// True when `path` starts with `base`, component by component; both in normal form.
bool normal_starts_with(std::string_view path, std::string_view base);

}  // namespace kiv::fs::feature
