// Git status letters and repository cells.
#include "output/git_cells.h"

#include <utility>
#include <vector>

#include "fs/path.h"
#include "text/escape.h"
#include "text/logger.h"
#include "text/quote.h"

namespace kiv::output {

namespace {

using fs::feature::GitStatusKind;
using fs::feature::SubdirRepoInfo;

// Turns git answers into styled cells for a listing. Both `git_cell` overloads log the question,
// get a pair of statuses from a cache or a directory lookup and pass it to `git_status_pair_cell`,
// which paints each half through `git_status_cell`. `repo_cell` asks for a repository's state and
// branch and passes them to `subdir_repo_cell`. The painting functions work from their arguments
// alone, so they can be checked with made-up values and no repository.
constexpr std::string_view kTableLog = "kiv::output::table";

void log_git_question(std::string_view path) {
  // Tested before the call because quoting the path is work that would be wasted with debug
  // logging off.
  if (log::enabled(log::Level::Debug))
    log::debug(kTableLog, "Getting Git status for file {}", quote_os_str(path));
}

}  // namespace

text::StyledText git_status_cell(GitStatusKind kind, const theme::Theme& theme) {
  const theme::ThemeStyles& styles = theme.styles;
  switch (kind) {
    case GitStatusKind::NotModified:
      break;
    case GitStatusKind::New:
      return text::StyledText::borrowed(styles.ga, "N");
    case GitStatusKind::Modified:
      return text::StyledText::borrowed(styles.gm, "M");
    case GitStatusKind::Deleted:
      return text::StyledText::borrowed(styles.gd, "D");
    case GitStatusKind::Renamed:
      return text::StyledText::borrowed(styles.gv, "R");
    case GitStatusKind::TypeChange:
      return text::StyledText::borrowed(styles.gt, "T");
    case GitStatusKind::Ignored:
      return text::StyledText::borrowed(styles.gi, "I");
    case GitStatusKind::Conflicted:
      return text::StyledText::borrowed(styles.git_conflicted, "U");
  }
  // NotModified breaks out of the switch to here, so "-" is also the answer for a value that
  // matches no case.
  return text::StyledText::borrowed(styles.xx, "-");
}

StyledCell git_status_pair_cell(fs::feature::GitFileStatus status, const theme::Theme& theme) {
  return cell_from_pieces(
      {git_status_cell(status.staged, theme), git_status_cell(status.unstaged, theme)});
}

StyledCell git_cell(const fs::feature::GitRepoCache* cache, std::string_view path,
                    bool is_directory, const theme::Theme& theme) {
  log_git_question(path);
  // Without a cache the default status stands in, and the cell reads "--" in the `xx` style.
  const fs::feature::GitFileStatus status =
      cache ? cache->status_for_path(path, is_directory) : fs::feature::GitFileStatus{};
  return git_status_pair_cell(status, theme);
}

StyledCell git_cell(const fs::feature::GitDirectoryLookup& directory, std::string_view name,
                    bool is_directory, const theme::Theme& theme) {
  // `log_git_question` tests the level itself, but the joined path would already have been built
  // by then, once per entry.
  if (log::enabled(log::Level::Debug))
    log_git_question(fs::join_path(directory.path(), name));
  return git_status_pair_cell(directory.status(name, is_directory), theme);
}

StyledCell subdir_repo_cell(const SubdirRepoInfo& info, const theme::Theme& theme) {
  using text::ColourKind;
  // With colours off nothing in a listing is styled, this column's fixed styles included.
  const auto fixed = [&](text::TextStyle style) {
    // The styles below are written out here and not read from the theme, so a theme without
    // colours would not remove them by itself.
    return theme.colours ? style : text::TextStyle{};
  };
  std::vector<text::StyledText> pieces;
  // Each mark is one character and a space, so the branch begins at the third column whatever the
  // state.
  switch (info.state) {
    case SubdirRepoInfo::State::NoRepository:
      pieces.emplace_back(text::TextStyle{}, "- ");
      break;
    case SubdirRepoInfo::State::Clean:
      pieces.emplace_back(fixed({.foreground = text::ColourKind::Green}), "| ");
      break;
    case SubdirRepoInfo::State::Dirty:
      pieces.emplace_back(fixed({.foreground = text::ColourKind::Red, .bold = true}), "+ ");
      break;
    case SubdirRepoInfo::State::StatusNotAsked:
      pieces.emplace_back(fixed({.foreground = text::ColourKind::Green, .bold = true}), "~ ");
      break;
  }
  // The branch is independent of the state: a clean repository with no commit yet gives "| -".
  if (!info.branch) {
    pieces.emplace_back(text::TextStyle{}, "-");
  } else {
    const std::string& branch = *info.branch;
    const text::TextStyle style =
        fixed(branch == "main" || branch == "master"
                  ? text::TextStyle{.foreground = text::ColourKind::Green}
                  : text::TextStyle{.foreground = text::TermColour::indexed(208)});
    // A branch can be named with control characters (git refuses only the C0 ones, and a
    // repository's files can say anything): they are shown escaped, as in names.
    text::escape_name(branch, pieces, style, theme.styles.cc);
  }
  return cell_from_pieces(std::move(pieces));
}

StyledCell repo_cell(std::string_view path, bool is_directory, bool ask_status,
                     std::chrono::milliseconds wait, const theme::Theme& theme) {
  if (log::enabled(log::Level::Debug))
    log::debug(kTableLog, "Getting subdir repo status for path {}", quote_os_str(path));
  return subdir_repo_cell(fs::feature::subdir_repo_info(path, is_directory, ask_status, wait),
                          theme);
}

}  // namespace kiv::output
