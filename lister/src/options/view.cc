// Deduction of the view.
#include "options/view.h"

#include "options/details.h"
#include "options/lookup.h"
#include "options/reading.h"
#include "text/utf8.h"

namespace kiv::options {

namespace {

// Turns flags and environment variables into the view mode, the console width and the name
// decoration. The mode follows whichever of the long, one-line, grid and tree flags came last;
// deduce_view_mode settles that and hands every long view to this function, which builds the table
// and may wrap it in a grid. The deductions share no state, and each stops at its first error.
Result<ViewMode, OptionError> deduce_long_view(const FlagMatches& matches, const Environment& env) {
  KIV_CHECK(has_flag_where(matches, flag::LONG));
  if (matches.strictness == Strictness::Strict) {
    KIV_TRY(const bool across, has_flag_where(matches, flag::ACROSS));
    if (across) {
      KIV_TRY(const bool grid, has_flag_where(matches, flag::GRID));
      if (!grid)
        return fail(OptionError{UselessOption{&flag::ACROSS, true, &flag::LONG}});
    }
    KIV_TRY(const bool oneline, has_flag_where(matches, flag::ONELINE));
    if (oneline)
      return fail(OptionError{UselessOption{&flag::ONELINE, true, &flag::LONG}});
  }

  KIV_TRY(TableOptions table, deduce_table_options(matches, env));
  KIV_TRY(DetailsOptions details, deduce_details_options(matches, std::move(table)));

  // With both flags given, the later one decides: grid last makes a grid of tables, while tree
  // last, or neither, keeps the plain details.
  if (last_given_of(matches, {&flag::GRID, &flag::TREE}) != &flag::GRID)
    return ViewMode{std::move(details)};
  KIV_CHECK(has_flag_where(matches, flag::GRID));
  KIV_TRY(const bool across, has_flag_where(matches, flag::ACROSS));
  KIV_TRY(const RowThreshold threshold, row_threshold_from_env(env));
  return ViewMode{GridDetailsOptions{
      .grid = {.across = across}, .details = std::move(details), .row_threshold = threshold}};
}

}  // namespace

Result<ViewMode, OptionError> deduce_view_mode(const FlagMatches& matches, const Environment& env) {
  const FlagSpec* last =
      last_given_of(matches, {&flag::LONG, &flag::ONELINE, &flag::GRID, &flag::TREE});
  bool long_view = last == &flag::LONG;
  // Tree and grid combine with an earlier long flag, but one-line replaces it: long then grid is a
  // long view, long then one-line is not.
  if (last == &flag::TREE || last == &flag::GRID) {
    KIV_TRY(long_view, has_flag_where(matches, flag::LONG));
  }
  if (long_view)
    return deduce_long_view(matches, env);

  KIV_CHECK(check_long_only_flags(matches));
  if (last == &flag::TREE) {
    // The flag is known to be given; it is read only for the error that a repeated flag causes
    // under strict reading.
    KIV_CHECK(has_flag_where(matches, flag::TREE));
    KIV_TRY(DetailsOptions details, tree_details_options(matches));
    return ViewMode{std::move(details)};
  }
  if (last == &flag::ONELINE) {
    KIV_CHECK(has_flag_where(matches, flag::ONELINE));
    return ViewMode{LinesOptions{}};
  }
  KIV_TRY(const bool across, has_flag_where(matches, flag::ACROSS));
  return ViewMode{GridOptions{.across = across}};
}

Result<WidthSetting, OptionError> deduce_width(const FlagMatches& matches, const Environment& env) {
  KIV_TRY(const auto value, get_flag_value_where(matches, flag::WIDTH));
  if (value) {
    KIV_TRY(const std::uint64_t columns,
            read_number(utf8::to_lossy(*value), NumberSource::from_flag(flag::WIDTH)));
    // A zero from the flag means automatic, and COLUMNS is not consulted then.
    if (columns == 0)
      return WidthSetting{};
    return WidthSetting{WidthSetting::Set, columns};
  }
  const auto columns_var = env.get_text("COLUMNS");
  if (!columns_var)
    return WidthSetting{};
  // A COLUMNS value that is text but not a number fails the deduction instead of falling back to
  // automatic.
  KIV_TRY(const std::uint64_t columns,
          read_number(*columns_var, NumberSource::from_environment("COLUMNS")));
  return WidthSetting{WidthSetting::Set, columns};
}

Result<FileStyleOptions, OptionError> deduce_file_style(const FlagMatches& matches,
                                                        const Environment& env) {
  FileStyleOptions style;
  KIV_TRY(const bool classify, has_flag_where(matches, flag::CLASSIFY));
  style.classify = classify ? Classify::AddFileIndicators : Classify::JustFilenames;

  KIV_TRY(const bool no_icons, has_flag_where(matches, flag::NO_ICONS));
  // The flag against icons wins wherever it stands on the command line. ZOL_ICON_SPACING is read
  // only once icons are on, so a bad value cannot fail a listing without them.
  if (!no_icons) {
    KIV_TRY(const bool icons, has_flag_where(matches, flag::ICONS));
    if (icons) {
      std::uint32_t spacing = 1;
      if (const auto text = env.get_text("ZOL_ICON_SPACING")) {
        const auto source = NumberSource::from_environment("ZOL_ICON_SPACING");
        // The first bound makes the number fit 32 bits, the second applies the real limit: 256
        // passes, and 257 parses but is refused below.
        KIV_TRY(spacing, read_number(*text, source, UINT32_MAX));
        if (spacing > MAX_ICON_SPACING) {
          return fail(OptionError{BadNumber{std::string(*text), source, NumberErrorKind::AboveLimit,
                                            MAX_ICON_SPACING}});
        }
      }
      style.show_icons = {ShowIcons::On, spacing};
    }
  }

  KIV_TRY(const bool hyperlink, has_flag_where(matches, flag::HYPERLINK));
  style.embed_hyperlinks = hyperlink ? EmbedHyperlinks::On : EmbedHyperlinks::Off;
  return style;
}

}  // namespace kiv::options
