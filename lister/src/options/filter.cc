// Deduction of the directory action and of the file filter.
#include "options/filter.h"

#include "options/lookup.h"
#include "options/reading.h"
#include "text/utf8.h"

namespace kiv::options {

namespace {

// Turns the scanned flags into the directory action and the file filter. Each deduction reads its
// own flags from the shared FlagMatches, and a failure in one ends the caller's deduction too. The
// view mode must be known before the directory action, because --tree takes effect only in the
// details view. Strict mode adds conflict checks that otherwise do not apply.
struct SortName {
  std::string_view text;
  SortKey key;
};

constexpr NameCase ANY = NameCase::AaBbCc;
constexpr NameCase EXACT = NameCase::ABCabc;

// Names match exactly, case included: "name" sorts with ANY and "Name" with EXACT. Many spellings
// here, such as "new" or "age", are accepted although the choices shown in messages leave them
// out.
const SortName SORT_NAMES[] = {
    {"name", {SortKey::Name, ANY}},
    {"filename", {SortKey::Name, ANY}},
    {"Name", {SortKey::Name, EXACT}},
    {"Filename", {SortKey::Name, EXACT}},
    {".name", {SortKey::NameMixHidden, ANY}},
    {".filename", {SortKey::NameMixHidden, ANY}},
    {".Name", {SortKey::NameMixHidden, EXACT}},
    {".Filename", {SortKey::NameMixHidden, EXACT}},
    {"size", {SortKey::Size}},
    {"filesize", {SortKey::Size}},
    {"ext", {SortKey::Extension, ANY}},
    {"extension", {SortKey::Extension, ANY}},
    {"Ext", {SortKey::Extension, EXACT}},
    {"Extension", {SortKey::Extension, EXACT}},
    {"mod", {SortKey::ModifiedDate}},
    {"modified", {SortKey::ModifiedDate}},
    {"date", {SortKey::ModifiedDate}},
    {"time", {SortKey::ModifiedDate}},
    {"new", {SortKey::ModifiedDate}},
    {"newest", {SortKey::ModifiedDate}},
    {"age", {SortKey::ModifiedAge}},
    {"old", {SortKey::ModifiedAge}},
    {"oldest", {SortKey::ModifiedAge}},
    {"ch", {SortKey::ChangedDate}},
    {"changed", {SortKey::ChangedDate}},
    {"acc", {SortKey::AccessedDate}},
    {"accessed", {SortKey::AccessedDate}},
    {"cr", {SortKey::CreatedDate}},
    {"created", {SortKey::CreatedDate}},
    {"inode", {SortKey::FileInode}},
    {"type", {SortKey::FileType}},
    {"none", {SortKey::Unsorted}},
};

}  // namespace

Result<DirAction, OptionError> deduce_dir_action(const FlagMatches& matches, const ViewMode& mode) {
  KIV_TRY(const bool recurse, has_flag_where(matches, flag::RECURSE));
  KIV_TRY(const bool list_dirs, has_flag_where(matches, flag::LIST_DIRS));
  KIV_TRY(const bool tree, has_flag_where(matches, flag::TREE));

  if (matches.strictness == Strictness::Strict) {
    // A level has a use once either flag is present, so only --list-dirs can clash here. With both
    // flags given, the clash with --recurse is the one reported.
    if (recurse || tree) {
      if (recurse && list_dirs)
        return fail(OptionError{OptionsConflict{&flag::RECURSE, &flag::LIST_DIRS}});
      if (tree && list_dirs)
        return fail(OptionError{OptionsConflict{&flag::TREE, &flag::LIST_DIRS}});
    } else if (count_flag(matches, flag::LEVEL) > 0) {
      return fail(OptionError{UselessWithoutEither{&flag::LEVEL, &flag::RECURSE, &flag::TREE}});
    }
  }

  // Tested before --recurse, so the tree wins when both are given in the details view. In another
  // view --tree is passed over, and --recurse or --list-dirs decides.
  if (tree && std::holds_alternative<DetailsOptions>(mode)) {
    KIV_TRY(RecurseOptions options, deduce_recurse_options(matches, true));
    return DirAction{DirAction::Recurse, options};
  }
  if (recurse) {
    KIV_TRY(RecurseOptions options, deduce_recurse_options(matches, false));
    return DirAction{DirAction::Recurse, options};
  }
  // Reached only without a recursion, so outside strict mode --recurse overrides --list-dirs.
  return DirAction{list_dirs ? DirAction::AsFile : DirAction::List};
}

Result<RecurseOptions, OptionError> deduce_recurse_options(const FlagMatches& matches, bool tree) {
  RecurseOptions options{.tree = tree};
  KIV_TRY(const auto level, get_flag_value_where(matches, flag::LEVEL));
  if (level) {
    // The lossy conversion gives valid UTF-8 even for odd bytes, which the number error needs for
    // its text.
    KIV_TRY(options.max_depth,
            read_number(utf8::to_lossy(*level), NumberSource::from_flag(flag::LEVEL)));
  }
  return options;
}

Result<SortKey, OptionError> deduce_sort_field(const FlagMatches& matches) {
  KIV_TRY(const auto value, get_flag_value_where(matches, flag::SORT));
  if (!value)
    return SortKey{};
  // Raw bytes that are not UTF-8 can equal none of the names, so one comparison serves.
  for (const SortName& name : SORT_NAMES) {
    if (name.text == *value)
      return name.key;
  }
  return fail(OptionError{BadValue{&flag::SORT, std::string(*value)}});
}

Result<DotFilter, OptionError> deduce_dot_filter(const FlagMatches& matches) {
  // Counted instead of tested, because a second --all asks for more than the first.
  const std::size_t all = count_flag(matches, flag::ALL);
  KIV_TRY(const bool almost_all, has_flag_where(matches, flag::ALMOST_ALL));
  if (all == 0)
    return almost_all ? DotFilter::Dotfiles : DotFilter::JustFiles;
  if (all == 1)
    return DotFilter::Dotfiles;
  // Holds in either mode and comes before the strict check, so three --all with --tree report this
  // error.
  if (count_flag(matches, flag::TREE) > 0)
    return fail(OptionError{TreeWithAllAll{}});
  // Strict mode allows two; otherwise further ones act like the second.
  if (matches.strictness == Strictness::Strict && all >= 3)
    return fail(OptionError{OptionsConflict{&flag::ALL, &flag::ALL}});
  return DotFilter::DotfilesAndDots;
}

Result<IgnorePatterns, OptionError> deduce_ignore_patterns(const FlagMatches& matches) {
  KIV_TRY(const auto value, get_flag_value_where(matches, flag::IGNORE_GLOB));
  IgnorePatterns ignore;
  if (!value)
    return ignore;
  const std::string text = utf8::to_lossy(*value);
  std::optional<text::GlobError> last_error;
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = text.find('|', start);
    const std::string_view piece =
        std::string_view(text).substr(start, bar == std::string::npos ? bar : bar - start);
    auto glob = text::Glob::compile(piece);
    if (glob)
      ignore.patterns.push_back(std::move(glob).value());
    else
      last_error = glob.error();
    if (bar == std::string::npos)
      break;
    start = bar + 1;
  }
  if (last_error)
    return fail(glob_error_to_option_error(*last_error));
  return ignore;
}

Result<GitIgnoreMode, OptionError> git_ignore_mode_from_flags(const FlagMatches& matches) {
  KIV_TRY(const bool given, has_flag_where(matches, flag::GIT_IGNORE));
  return given ? GitIgnoreMode::CheckAndIgnore : GitIgnoreMode::Off;
}

Result<FileFilter, OptionError> deduce_filter(const FlagMatches& matches) {
  FileFilter filter;
  // When several settings are wrong, this order decides which error is reported.
  KIV_TRY(filter.list_dirs_first, has_flag_where(matches, flag::DIRS_FIRST));
  KIV_TRY(filter.reverse, has_flag_where(matches, flag::REVERSE));
  KIV_TRY(filter.only_dirs, has_flag_where(matches, flag::ONLY_DIRS));
  KIV_TRY(filter.sort_field, deduce_sort_field(matches));
  KIV_TRY(filter.dot_filter, deduce_dot_filter(matches));
  KIV_TRY(filter.ignore_patterns, deduce_ignore_patterns(matches));
  KIV_TRY(filter.git_ignore, git_ignore_mode_from_flags(matches));
  return filter;
}

}  // namespace kiv::options
