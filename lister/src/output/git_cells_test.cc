// The git columns' cells: the status letters with their theme styles, and the repository cell
// of real repositories made with the git command line.
#include "output/git_cells.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fs/feature/git_testing.h"
#include "text/log_capture.h"
#include "text/quote.h"

namespace kiv::output {
namespace {

using fs::feature::GitFileStatus;
using fs::feature::GitStatusKind;
using fs::feature::SubdirRepoInfo;
using fs::feature::testing::GitSandbox;
using fs::feature::testing::kGitWait;
using fs::feature::testing::kStatusParts;
using ::testing::HasSubstr;
using State = SubdirRepoInfo::State;

// Checks the painted cells piece by piece, style and text, and the repository answers behind them.
// The first tests paint hand-made statuses and `SubdirRepoInfo` values with a coloured theme and
// one without colours; the others build repositories in a `GitSandbox`, ask for their status or
// branch and compare the answer. Where logging matters, the calls run inside `captured_log` and
// the log is examined afterwards. Sandbox steps are ordered: a repository is made first, then its
// files or branch are changed, then it is asked.
theme::Theme coloured_theme() {
  return theme::build_theme({.use_colours = options::UseColours::Always}, false);
}

// Expected styles of the repository cell, spelled out by hand so that the tests don't take them
// from the code they check.
const text::TextStyle kPlain{};
const text::TextStyle kGreen{.foreground = text::ColourKind::Green};
const text::TextStyle kBoldGreen{.foreground = text::ColourKind::Green, .bold = true};
const text::TextStyle kBoldRed{.foreground = text::ColourKind::Red, .bold = true};
// The index has to match the one `subdir_repo_cell` uses for branches other than "main" and
// "master".
const text::TextStyle kOrange{.foreground = text::TermColour::indexed(208)};

TEST(GitStatusCell, EachKindHasItsLetterAndThemeStyle) {
  const theme::Theme theme = coloured_theme();
  const theme::ThemeStyles& styles = theme.styles;
  struct Case {
    GitStatusKind kind;
    const char* letter;
    text::TextStyle style;
  };
  const Case cases[] = {
      {GitStatusKind::NotModified, "-", styles.xx},
      {GitStatusKind::New, "N", styles.ga},
      {GitStatusKind::Modified, "M", styles.gm},
      {GitStatusKind::Deleted, "D", styles.gd},
      {GitStatusKind::Renamed, "R", styles.gv},
      {GitStatusKind::TypeChange, "T", styles.gt},
      {GitStatusKind::Ignored, "I", styles.gi},
      {GitStatusKind::Conflicted, "U", styles.git_conflicted},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text::StyledText(c.style, c.letter), git_status_cell(c.kind, theme)) << c.letter;
    // Keeps the comparison above meaningful: if a default style were plain, a cell that lost its
    // style would still compare equal.
    EXPECT_FALSE(text::style_is_plain(c.style)) << c.letter << " is coloured by default";
  }
  // With colours off the letter stays and only its style goes, even for the one kind whose slot
  // has a long name.
  const theme::Theme plain = theme::build_theme({.use_colours = options::UseColours::Never}, false);
  EXPECT_EQ(text::StyledText(kPlain, "U"), git_status_cell(GitStatusKind::Conflicted, plain));
}

TEST(GitStatusCell, TheCellIsTheStagedThenTheUnstagedLetter) {
  const theme::Theme theme = coloured_theme();
  // Two different kinds, so that swapped halves would fail.
  const StyledCell cell =
      git_status_pair_cell({GitStatusKind::New, GitStatusKind::Modified}, theme);
  EXPECT_EQ((std::vector<text::StyledText>{{theme.styles.ga, "N"}, {theme.styles.gm, "M"}}),
            cell.pieces());
  EXPECT_EQ(2u, cell.width());
  // With a null cache the path is logged at most and never looked up, so any text will do.
  const StyledCell without_cache = git_cell(nullptr, "anything", false, theme);
  EXPECT_EQ((std::vector<text::StyledText>{{theme.styles.xx, "-"}, {theme.styles.xx, "-"}}),
            without_cache.pieces());
}

TEST(GitStatusCell, AsksTheCacheAndLogsTheQuestion) {
  GitSandbox sandbox;
  // Each entry is a path with its content after "=". The ignore rule for "*.o" is what later makes
  // "a.o" an ignored file.
  sandbox.init_repo("repo", {"kept=1\n", "sub/x=1\n", ".gitignore=*.o\n"});
  sandbox.dir().build({"repo/added=1\n", "repo/a.o"});
  sandbox.git("repo", {"add", "added"});
  // Must follow the `add`: the index then holds "1\n" and the working file "2\n". The file is new
  // against the last commit and modified against the index, hence "NM".
  sandbox.dir().write("repo/added", "2\n");
  const std::optional<fs::feature::GitRepoCache> cache =
      fs::feature::build_git_cache({sandbox / "repo"}, std::nullopt, kStatusParts, kGitWait);
  ASSERT_TRUE(cache);
  const theme::Theme theme = coloured_theme();
  // Joins the two letters and drops their styles, which the tests above cover; it relies on the
  // cell having exactly two pieces.
  const auto texts = [](const StyledCell& cell) {
    return std::string(cell.pieces()[0].text()) + std::string(cell.pieces()[1].text());
  };
  std::string log = log::captured_log(log::Level::Debug, [&] {
    EXPECT_EQ("NM", texts(git_cell(&*cache, sandbox / "repo/added", false, theme)));
  });
  EXPECT_THAT(log, HasSubstr(log::format_record(
                       log::Level::Debug, "kiv::output::table",
                       "Getting Git status for file " + quote_os_str(sandbox / "repo/added"))));
  // The second overload takes names relative to this directory, yet must log the full path, as the
  // last expectation checks.
  const fs::feature::GitDirectoryLookup lookup = cache->directory(sandbox / "repo");
  log = log::captured_log(log::Level::Debug, [&] {
    // Ignored entries carry the "I" in the unstaged half only. The repository's own ".git" counts
    // as ignored, and a directory with nothing changed below it gives "--".
    EXPECT_EQ("-I", texts(git_cell(lookup, "a.o", false, theme)));
    EXPECT_EQ("-I", texts(git_cell(lookup, ".git", true, theme)));
    EXPECT_EQ("--", texts(git_cell(lookup, "sub", true, theme)));
  });
  EXPECT_THAT(log, HasSubstr(log::format_record(
                       log::Level::Debug, "kiv::output::table",
                       "Getting Git status for file " + quote_os_str(sandbox / "repo/a.o"))));
}

// The limit counts bytes, not characters or columns: up to 10 bytes a name is whole, beyond that
// it is cut at byte 8 or at the character boundary before it.
TEST(DisplayBranch, LongNamesAreCutToEightBytesAndTwoDots) {
  struct Case {
    std::string name;
    std::optional<std::string> shown;
  };
  // In the three-byte case the name has 18 bytes and byte 8 falls within the third character, so
  // the cut moves back to 6 bytes, which is two characters.
  const Case cases[] = {
      {"main", "main"},
      {"abcdefghij", "abcdefghij"},   // 10 bytes: whole
      {"abcdefghijk", "abcdefgh.."},  // 11 bytes: cut
      {"release-2024-candidate", "release-.."},
      {"äääää", "äääää"},           // 10 bytes, 5 columns: whole
      {"ääääää", "ääää.."},         // byte 8 begins a character
      {"aaaaaaaä-x", "aaaaaaa.."},  // byte 8 is inside "ä": cut before it
      {"機能ブランチ", "機能.."},   // three-byte characters
      {"bad\xff", std::nullopt},    // not UTF-8: no branch
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.shown, fs::feature::display_branch(c.name)) << c.name;
}

TEST(SubdirRepoCell, TheMarkAndTheBranchHaveFixedStyles) {
  const theme::Theme theme = coloured_theme();
  struct Case {
    SubdirRepoInfo info;
    std::vector<text::StyledText> pieces;
    std::size_t width;
  };
  // Widths are in columns and include the mark's 2. "機能.." takes 4 + 2, so 8 in all; the escaped
  // name takes 1 + 6 + 1, so 10.
  const std::vector<Case> cases = {
      {{std::nullopt, State::NoRepository}, {{kPlain, "- "}, {kPlain, "-"}}, 3},
      {{"main", State::Clean}, {{kGreen, "| "}, {kGreen, "main"}}, 6},
      {{"master", State::Dirty}, {{kBoldRed, "+ "}, {kGreen, "master"}}, 8},
      {{"feature-x", State::Clean}, {{kGreen, "| "}, {kOrange, "feature-x"}}, 11},
      {{std::nullopt, State::StatusNotAsked}, {{kBoldGreen, "~ "}, {kPlain, "-"}}, 3},
      {{"機能..", State::StatusNotAsked}, {{kBoldGreen, "~ "}, {kOrange, "機能.."}}, 8},
      // A control character in a branch name is shown escaped, in the theme's style for it.
      {{"a\u009bb", State::Dirty},
       {{kBoldRed, "+ "}, {kOrange, "a"}, {theme.styles.cc, "\\u{9b}"}, {kOrange, "b"}},
       10},
  };
  for (const Case& c : cases) {
    const StyledCell cell = subdir_repo_cell(c.info, theme);
    EXPECT_EQ(c.pieces, cell.pieces()) << c.info.branch.value_or("(none)");
    EXPECT_EQ(c.width, cell.width()) << c.info.branch.value_or("(none)");
  }
  // The styles do not come from the theme, but without colours nothing is styled.
  const theme::Theme plain = theme::build_theme({.use_colours = options::UseColours::Never}, false);
  // The expected pieces are derived from the coloured ones: same texts and same splits, with the
  // `cc` style swapped for the plain theme's and the others emptied. Pieces are therefore not
  // merged when their styles become equal.
  for (const Case& c : cases) {
    std::vector<text::StyledText> unstyled;
    for (const text::StyledText& piece : c.pieces)
      unstyled.emplace_back(piece.style() == theme.styles.cc ? plain.styles.cc : kPlain,
                            std::string(piece.text()));
    EXPECT_EQ(unstyled, subdir_repo_cell(c.info, plain).pieces())
        << c.info.branch.value_or("(none)");
  }
}

// Googletest makes a new fixture object for each test, so each one starts with its own sandbox and
// can reuse repository names.
class SubdirRepos : public ::testing::Test {
 protected:
  // `is_directory` is passed on as given and not read from the disk, which lets a case present a
  // real repository as something other than a directory.
  SubdirRepoInfo info(std::string_view rel, bool ask_status, bool is_directory = true) const {
    return fs::feature::subdir_repo_info(sandbox_ / rel, is_directory, ask_status, kGitWait);
  }

  GitSandbox sandbox_;
};

TEST_F(SubdirRepos, CleanDirtyAndNoRepository) {
  sandbox_.init_repo("clean", {"f=1\n", ".gitignore=*.log\n", "sub/g=1\n"});
  sandbox_.dir().write("clean/ignored.log");
  sandbox_.init_repo("dirty", {"f=1\n"});
  // Leaves "main", so that the branch name, as well as the state, differs from the clean
  // repository.
  sandbox_.git("dirty", {"checkout", "-q", "-b", "feature-x"});
  sandbox_.dir().write("dirty/untracked");
  sandbox_.dir().build({"plain/", "file"});
  struct Case {
    std::string rel;
    bool ask_status;
    bool is_directory;
    SubdirRepoInfo expected;
  };
  const Case cases[] = {
      {"clean", true, true, {"main", State::Clean}},  // only an ignored file is new
      {"clean", false, true, {"main", State::StatusNotAsked}},
      {"dirty", true, true, {"feature-x", State::Dirty}},  // an untracked file makes it dirty
      {"clean/sub", true, true, {}},  // not a repository itself: nothing is searched upwards
      {"plain", true, true, {}},
      {"file", true, false, {}},
      {"clean", true, false, {}},  // own type not directory (a link to a repository)
      {"missing", true, true, {}},
  };
  // Answers are collected inside the capture and compared after it, so one log covers all the
  // cases.
  std::vector<SubdirRepoInfo> infos;
  const std::string log = log::captured_log(log::Level::Trace, [&] {
    for (const Case& c : cases)
      infos.push_back(info(c.rel, c.ask_status, c.is_directory));
  });
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(cases[i].expected, infos[i]) << cases[i].rel;
  // Captured at trace level, so even a plain directory, a file and a missing path must pass
  // without a single record.
  EXPECT_EQ("", log) << "nothing here is an error";
  const theme::Theme theme = coloured_theme();
  // Takes a real repository the whole way, from the path to the painted pieces.
  EXPECT_EQ((std::vector<text::StyledText>{{kBoldRed, "+ "}, {kOrange, "feature-x"}}),
            repo_cell(sandbox_ / "dirty", true, true, kGitWait, theme).pieces());
}

TEST_F(SubdirRepos, BranchesAsTheyAreShown) {
  sandbox_.init_repo("repo", {"f=1\n"});
  struct Case {
    std::string branch;
    std::optional<std::string> shown;
  };
  const Case cases[] = {
      {"abcdefghij", "abcdefghij"},
      {"abcdefghijk", "abcdefgh.."},
      {"release-2024-candidate", "release-.."},
      {"aaaaaaaä-x", "aaaaaaa.."},
      {"äääää", "äääää"},
      {"a\u009bb", "a\u009bb"},  // git refuses C0 controls in branch names, not C1 ones
  };
  // Each branch starts from "main" and not from the previous one, so the working tree stays the
  // same and the state is Clean throughout.
  for (const Case& c : cases) {
    sandbox_.git("repo", {"checkout", "-q", "-b", c.branch, "main"});
    EXPECT_EQ((SubdirRepoInfo{c.shown, State::Clean}), info("repo", true)) << c.branch;
  }
  // A detached head is on no branch, and "HEAD" is shown in place of a name.
  sandbox_.git("repo", {"checkout", "-q", "--detach", "main"});
  EXPECT_EQ((SubdirRepoInfo{"HEAD", State::StatusNotAsked}), info("repo", false));
}

TEST_F(SubdirRepos, AnUnbornBranchHasNoNameAndNoError) {
  // With no files given there is no commit, so the head names a branch that doesn't exist yet.
  sandbox_.init_repo("fresh", {});
  std::vector<SubdirRepoInfo> infos;
  const std::string log = log::captured_log(log::Level::Trace, [&] {
    infos.push_back(info("fresh", false));
    infos.push_back(info("fresh", true));
  });
  EXPECT_EQ((SubdirRepoInfo{std::nullopt, State::StatusNotAsked}), infos[0]);
  // Asking for the status works without a commit, and with nothing untracked the answer is Clean.
  EXPECT_EQ((SubdirRepoInfo{std::nullopt, State::Clean}), infos[1]);
  EXPECT_EQ("", log);
  EXPECT_EQ((std::vector<text::StyledText>{{kBoldGreen, "~ "}, {kPlain, "-"}}),
            subdir_repo_cell(infos[0], coloured_theme()).pieces());
}

// A head naming a reference with an escape sequence cannot be read: the error is logged with
// the sequence made visible, and the status that fails after it hides the branch too.
TEST_F(SubdirRepos, UnreadableHeadsAndStatusesAreLoggedEscaped) {
  sandbox_.init_repo("crafted", {"f=1\n"});
  // Written straight into the file, since git itself would refuse such a branch name.
  sandbox_.dir().write("crafted/.git/HEAD", "ref: refs/heads/x\x1b[31my\n");
  sandbox_.dir().mkdir("bare.git");
  // A bare repository has no working tree to compare, so its status query fails although its head
  // can be read.
  sandbox_.git("bare.git", {"init", "-q", "--bare"});
  std::vector<SubdirRepoInfo> infos;
  const std::string log = log::captured_log(log::Level::Error, [&] {
    infos.push_back(info("crafted", false));
    infos.push_back(info("crafted", true));
    infos.push_back(info("bare.git", true));
  });
  // Without a status question only the branch is lost and the repository is still recognised; a
  // failed status yields the default answer, as for a path that is no repository.
  EXPECT_EQ((SubdirRepoInfo{std::nullopt, State::StatusNotAsked}), infos[0]);
  EXPECT_EQ(SubdirRepoInfo{}, infos[1]);
  EXPECT_EQ(SubdirRepoInfo{}, infos[2]);
  EXPECT_THAT(log, HasSubstr("Error looking up Git branch: the given reference name "
                             "'refs/heads/x\\u{1b}[31my' is not valid"));
  EXPECT_THAT(log, HasSubstr("Error looking up Git statuses: cannot status. This operation is "
                             "not allowed against bare repositories."));
  // Past the sink's own coloured prefix, no line holds an escape character.
  std::string prefix = log::format_record(log::Level::Error, "kiv::fs::feature::git", "");
  // An empty message still ends its record with a newline, which has to go before the prefix can
  // match the start of a line.
  prefix.pop_back();
  std::size_t lines = 0;
  for (std::size_t at = 0; at < log.size(); ++lines) {
    const std::size_t end = log.find('\n', at);
    const std::string_view line = std::string_view(log).substr(at, end - at);
    EXPECT_TRUE(line.starts_with(prefix)) << e2e::visible(line);
    // The search starts after the prefix because the prefix has escape characters of its own.
    EXPECT_EQ(std::string_view::npos, line.substr(prefix.size()).find('\x1b'))
        << e2e::visible(line);
    at = end + 1;
  }
  // The first call logs one record, the second two and the third one.
  EXPECT_EQ(4u, lines) << e2e::visible(log);  // the head twice, then each status
}

}  // namespace
}  // namespace kiv::output
