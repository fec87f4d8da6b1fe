// The command line and the environment turned into the listing options.
#include "options/parse.h"

#include <algorithm>
#include <charconv>

#include "options/filter.h"
#include "options/lookup.h"
#include "options/scan.h"
#include "options/theme_options.h"
#include "options/view.h"

namespace kiv::options {

namespace {

// Turns arguments and environment into one outcome: a listing, help, the version or an error.
// Scanning comes first, so a scan error beats a help request; then help beats the version, and
// only after both are the options deduced, in a fixed order that decides which error is reported.
Result<ListingOptions, OptionError> deduce_options(const FlagMatches& matches,
                                                   const Environment& env) {
  ListingOptions options;
  View& view = options.view;
  KIV_TRY(view.mode, deduce_view_mode(matches, env));
  KIV_TRY(view.width, deduce_width(matches, env));
  KIV_TRY(view.file_style, deduce_file_style(matches, env));
  KIV_TRY(view.deref_links, has_flag_where(matches, flag::DEREFERENCE));
  // Needs `view.mode` already filled in, so it must stay after the view mode step.
  KIV_TRY(options.dir_action, deduce_dir_action(matches, view.mode));
  KIV_TRY(options.filter, deduce_filter(matches));
  KIV_TRY(options.theme, deduce_theme_options(matches, env));
  return options;
}

}  // namespace

std::optional<log::Level> debug_log_level(const Environment& env) {
  const auto level = env.get("ZOL_DEBUG");
  if (!level || level->empty())
    return std::nullopt;
  return *level == "trace" ? log::Level::Trace : log::Level::Debug;
}

ParseOutcome parse_options(std::span<const std::string> arguments, const Environment& env) {
  const auto strict = env.get("ZOL_STRICT");
  const Strictness strictness =
      strict && !strict->empty() ? Strictness::Strict : Strictness::LastWins;

  auto scanned = scan_arguments(arguments, strictness);
  if (!scanned)
    return Failed{OptionError{ScanFailed{std::move(scanned).error()}}};
  const FlagMatches& matches = scanned->flags;

  // Before any deduction, so that nothing else on the line can stand in the way.
  if (count_flag(matches, flag::HELP) > 0)
    return ShowHelp{};
  if (count_flag(matches, flag::VERSION) > 0)
    return ShowVersion{};

  auto options = deduce_options(matches, env);
  if (!options)
    return Failed{std::move(options).error()};
  Listing listing{std::move(options).value(),
                  std::vector<std::string>(scanned->frees.begin(), scanned->frees.end())};
  if (const std::optional<std::string_view> git_dir = env.get_text("GIT_DIR"))
    listing.git_dir = std::string(*git_dir);
  listing.locale = locale_names(env);
  if (const auto wait = env.get("ZOL_GIT_TIMEOUT")) {
    unsigned long long ms = 0;
    const auto [end, error] = std::from_chars(wait->data(), wait->data() + wait->size(), ms);
    if (error == std::errc{} && end == wait->data() + wait->size() && !wait->empty())
      listing.git_wait = std::chrono::milliseconds(std::min(ms, 3'600'000ull));
  }
  return listing;
}

}  // namespace kiv::options
