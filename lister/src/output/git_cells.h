// The cells of the git columns: a file's two status letters, and a repository directory's
// state mark and branch.
#pragma once

#include <chrono>
#include <string_view>

#include "fs/feature/git.h"
#include "output/cell.h"
#include "text/style.h"
#include "theme/theme.h"

namespace kiv::output {

/// The letter of `kind` in its theme style: "-" (`xx`), "N" (`ga`), "M" (`gm`), "D" (`gd`),
/// "R" (`gv`), "T" (`gt`), "I" (`gi`), "U" (`git_conflicted`).
text::StyledText git_status_cell(fs::feature::GitStatusKind kind, const theme::Theme& theme);

/// The staged letter then the unstaged one; always 2 wide.
StyledCell git_status_pair_cell(fs::feature::GitFileStatus status, const theme::Theme& theme);

/// The git cell of the file at `path`, asked of `cache` (both "-" without one); `is_directory`
/// is whether the file's own type, not following a link, is directory.
StyledCell git_cell(const fs::feature::GitRepoCache* cache, std::string_view path,
                    bool is_directory, const theme::Theme& theme);

/// The same for the entry `name` of a directory, through the directory's lookup.
StyledCell git_cell(const fs::feature::GitDirectoryLookup& directory, std::string_view name,
                    bool is_directory, const theme::Theme& theme);

/// The repository cell: the state mark ("- " plain, "| " green, "+ " bold red, "~ " bold
/// green) and the branch ("-" plain when there is none; green for "main" and "master",
/// colour 208 otherwise). These colours are fixed, whatever the theme; only the escaped
/// control characters of a branch name take the theme's `cc` style.
StyledCell subdir_repo_cell(const fs::feature::SubdirRepoInfo& info, const theme::Theme& theme);

/// The cell of the `Repo` column (`ask_status` true) or of `RepoNoStatus` (false) for the file
/// at `path`, each open of its repository's files waiting at most `wait`.
StyledCell repo_cell(std::string_view path, bool is_directory, bool ask_status,
                     std::chrono::milliseconds wait, const theme::Theme& theme);

}  // namespace kiv::output
