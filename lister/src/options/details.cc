// Deduction of the long view's table and details options.
#include "options/details.h"

#include "options/lookup.h"
#include "options/reading.h"
#include "text/utf8.h"

namespace kiv::options {

namespace {

// Turns matched flags, `TIME_STYLE` and `ZOL_GRID_ROWS` into the records behind the long and tree
// views. The file-local helpers each settle one choice, and deduce_table_options runs them in
// sequence to fill a TableOptions, which deduce_details_options then wraps. The first failing read
// ends a deduction, so the order of the reads decides which of two mistakes is reported.
// tree_details_options fills the same kind of record without a table, and check_long_only_flags
// produces nothing but a possible refusal.
Result<TimeFormat, OptionError> deduce_time_format(const FlagMatches& matches,
                                                   const Environment& env) {
  KIV_TRY(std::optional<std::string_view> value, get_flag_value_where(matches, flag::TIME_STYLE));
  // The variable is consulted only when the flag is absent, and an empty variable counts as unset.
  // An empty flag value does not: it matches none of the names below and ends as a BadValue.
  if (!value) {
    value = env.get("TIME_STYLE");
    if (!value || value->empty())
      return TimeFormat::DefaultFormat;
  }
  const std::string text = utf8::to_lossy(*value);
  if (text == "default")
    return TimeFormat::DefaultFormat;
  if (text == "iso")
    return TimeFormat::ISOFormat;
  if (text == "long-iso")
    return TimeFormat::LongISO;
  if (text == "full-iso")
    return TimeFormat::FullISO;
  if (text == "relative")
    return TimeFormat::Relative;
  return fail(OptionError{BadValue{&flag::TIME_STYLE, std::string(*value)}});
}

Result<SizeFormat, OptionError> deduce_size_format(const FlagMatches& matches) {
  // The strict read only reports two of the pair; which one came last decides.
  KIV_CHECK(has_flag_where(matches, {flag::BINARY, flag::BYTES}));
  // Where both flags are accepted, bytes after binary gives JustBytes. With neither given, both
  // comparisons fail and the result is DecimalBytes.
  const FlagSpec* last = last_given_of(matches, {&flag::BINARY, &flag::BYTES});
  if (last == &flag::BINARY)
    return SizeFormat::BinaryBytes;
  if (last == &flag::BYTES)
    return SizeFormat::JustBytes;
  return SizeFormat::DecimalBytes;
}

Result<TimeTypes, OptionError> deduce_time_types(const FlagMatches& matches) {
  KIV_TRY(const auto value, get_flag_value_where(matches, flag::TIME));
  KIV_TRY(const bool modified, has_flag_where(matches, flag::MODIFIED));
  KIV_TRY(const bool changed, has_flag_where(matches, flag::CHANGED));
  KIV_TRY(const bool accessed, has_flag_where(matches, flag::ACCESSED));
  KIV_TRY(const bool created, has_flag_where(matches, flag::CREATED));
  KIV_TRY(const bool no_time, has_flag_where(matches, flag::NO_TIME));

  // Tested before the value is looked at, so no-time wins over the individual flags and even over
  // a time value that would be refused below.
  if (no_time)
    return TimeTypes{.modified = false};
  if (value) {
    // A time value excludes the individual flags, and this check does not depend on the
    // strictness. The array order picks the one reported: with changed and created both given, the
    // error names changed.
    const std::pair<bool, const FlagSpec*> fields[] = {
        {modified, &flag::MODIFIED},
        {changed, &flag::CHANGED},
        {accessed, &flag::ACCESSED},
        {created, &flag::CREATED},
    };
    for (const auto& [given, spec] : fields) {
      if (given)
        return fail(OptionError{UselessOption{spec, true, &flag::TIME}});
    }
    const std::string_view v = *value;
    if (v == "modified" || v == "mod")
      return TimeTypes{.modified = true};
    if (v == "changed" || v == "ch")
      return TimeTypes{.modified = false, .changed = true};
    if (v == "accessed" || v == "acc")
      return TimeTypes{.modified = false, .accessed = true};
    if (v == "created" || v == "cr")
      return TimeTypes{.modified = false, .created = true};
    return fail(OptionError{BadValue{&flag::TIME, std::string(v)}});
  }
  // Keeps the record's own defaults. Falling through instead would build a record with all four
  // times off.
  if (!modified && !changed && !accessed && !created)
    return TimeTypes{};
  return TimeTypes{
      .modified = modified, .changed = changed, .accessed = accessed, .created = created};
}

// `git` and the two repository columns, all cleared by `no-git`.
Result<void, OptionError> deduce_git_columns(const FlagMatches& matches, Columns& columns) {
  KIV_TRY(const bool git, has_flag_where(matches, flag::GIT));
  if (git) {
    KIV_TRY(const bool no_git, has_flag_where(matches, flag::NO_GIT));
    columns.git = !no_git;
  }
  KIV_TRY(const bool repos, has_flag_where(matches, flag::GIT_REPOS));
  if (repos) {
    KIV_TRY(const bool no_git, has_flag_where(matches, flag::NO_GIT));
    // Returning here leaves the no-status column untouched, so the column with status wins when
    // both flags are given.
    if (!no_git) {
      columns.subdir_git_repos = true;
      return {};
    }
  }
  KIV_TRY(const bool repos_no_status, has_flag_where(matches, flag::GIT_REPOS_NO_STATUS));
  if (repos_no_status) {
    KIV_TRY(const bool no_git, has_flag_where(matches, flag::NO_GIT));
    columns.subdir_git_repos_no_stat = !no_git;
  }
  return {};
}

}  // namespace

Result<TableOptions, OptionError> deduce_table_options(const FlagMatches& matches,
                                                       const Environment& env) {
  TableOptions table;
  KIV_TRY(table.time_format, deduce_time_format(matches, env));
  KIV_TRY(table.size_format, deduce_size_format(matches));
  KIV_TRY(const bool numeric, has_flag_where(matches, flag::NUMERIC));
  table.user_format = numeric ? UserFormat::Numeric : UserFormat::Name;

  // Refers into `table`, so what the helpers and reads below write lands in the returned value.
  Columns& columns = table.columns;
  KIV_TRY(columns.time_types, deduce_time_types(matches));
  KIV_CHECK(deduce_git_columns(matches, columns));
  KIV_TRY(columns.blocksize, has_flag_where(matches, flag::BLOCKSIZE));
  KIV_TRY(columns.group, has_flag_where(matches, flag::GROUP));
  KIV_TRY(columns.inode, has_flag_where(matches, flag::INODE));
  KIV_TRY(columns.links, has_flag_where(matches, flag::LINKS));
  KIV_TRY(columns.octal, has_flag_where(matches, flag::OCTAL_PERMISSIONS));
  KIV_TRY(columns.security_context, has_flag_where(matches, flag::CONTEXT));
  KIV_TRY(const bool no_permissions, has_flag_where(matches, flag::NO_PERMISSIONS));
  KIV_TRY(const bool no_filesize, has_flag_where(matches, flag::NO_FILESIZE));
  KIV_TRY(const bool no_user, has_flag_where(matches, flag::NO_USER));
  columns.permissions = !no_permissions;
  columns.filesize = !no_filesize;
  columns.user = !no_user;
  return table;
}

Result<DetailsOptions, OptionError> deduce_details_options(const FlagMatches& matches,
                                                           TableOptions table) {
  DetailsOptions details;
  details.table = std::move(table);
  KIV_TRY(details.header, has_flag_where(matches, flag::HEADER));
  KIV_TRY(details.xattr, has_flag_where(matches, flag::EXTENDED));
  // The same flag sets columns.security_context in deduce_table_options, so the two reads have to
  // stay in step.
  KIV_TRY(details.secattr, has_flag_where(matches, flag::CONTEXT));
  KIV_TRY(details.mounts, has_flag_where(matches, flag::MOUNTS));
  return details;
}

// get_text drops a value that is not valid UTF-8, which therefore gives the default threshold,
// just as an unset variable does. An empty value counts as set and does go to read_number. A value
// of 5 gives MinimumRows with 5 rows.
Result<RowThreshold, OptionError> row_threshold_from_env(const Environment& env) {
  const auto value = env.get_text("ZOL_GRID_ROWS");
  if (!value)
    return RowThreshold{};
  KIV_TRY(const std::uint64_t rows,
          read_number(*value, NumberSource::from_environment("ZOL_GRID_ROWS")));
  return RowThreshold{RowThreshold::MinimumRows, rows};
}

// Makes the same three reads as deduce_details_options but leaves `table` and `header` at their
// defaults, so the header flag has no effect on this record.
Result<DetailsOptions, OptionError> tree_details_options(const FlagMatches& matches) {
  DetailsOptions details;
  KIV_TRY(details.xattr, has_flag_where(matches, flag::EXTENDED));
  KIV_TRY(details.secattr, has_flag_where(matches, flag::CONTEXT));
  KIV_TRY(details.mounts, has_flag_where(matches, flag::MOUNTS));
  return details;
}

Result<void, OptionError> check_long_only_flags(const FlagMatches& matches) {
  if (matches.strictness == Strictness::LastWins)
    return {};
  const FlagSpec* const long_only[] = {&flag::BINARY,  &flag::BYTES,     &flag::INODE, &flag::LINKS,
                                       &flag::HEADER,  &flag::BLOCKSIZE, &flag::TIME,  &flag::GROUP,
                                       &flag::NUMERIC, &flag::MOUNTS};
  // Flags with a value and plain flags are read through different calls; `given` is set on both
  // paths. The array order decides which flag is named when several were given.
  for (const FlagSpec* spec : long_only) {
    bool given;
    if (spec->takes_value()) {
      KIV_TRY(const auto value, get_flag_value_where(matches, *spec));
      given = value.has_value();
    } else {
      KIV_TRY(given, has_flag_where(matches, *spec));
    }
    if (given)
      return fail(OptionError{UselessOption{spec, false, &flag::LONG}});
  }

  KIV_TRY(const bool git, has_flag_where(matches, flag::GIT));
  if (git) {
    KIV_TRY(const bool no_git, has_flag_where(matches, flag::NO_GIT));
    if (!no_git)
      return fail(OptionError{UselessOption{&flag::GIT, false, &flag::LONG}});
  }

  KIV_TRY(const auto level, get_flag_value_where(matches, flag::LEVEL));
  // Only the presence of a level matters here, not its value. Either recurse or tree gives it a
  // use; with neither, the error names both.
  if (level) {
    KIV_TRY(const bool recurse, has_flag_where(matches, flag::RECURSE));
    if (!recurse) {
      KIV_TRY(const bool tree, has_flag_where(matches, flag::TREE));
      if (!tree)
        return fail(OptionError{UselessWithoutEither{&flag::LEVEL, &flag::RECURSE, &flag::TREE}});
    }
  }
  return {};
}

}  // namespace kiv::options
