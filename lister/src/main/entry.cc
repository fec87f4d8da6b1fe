// The lister's entry point: options in, exit status out.
#include "main/entry.h"

#include <time.h>
#include <unistd.h>

#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "fs/feature/git.h"
#include "fs/feature/git_wait.h"
#include "main/fs_settings.h"
#include "main/list_files.h"
#include "main/lister.h"
#include "main/run.h"
#include "main/terminal.h"
#include "main/writer.h"
#include "options/environment.h"
#include "options/error.h"
#include "options/help.h"
#include "options/parse.h"
#include "output/hyperlink.h"
#include "text/logger.h"
#include "theme/theme.h"

namespace kiv {

namespace {

constexpr int STATUS_RUNTIME_ERROR = 1;
constexpr int STATUS_OPTIONS_ERROR = 3;

// Whether the view shows a details table (the long view, the grid of long tables).
bool shows_table(const options::View& view) {
  if (const auto* details = std::get_if<options::DetailsOptions>(&view.mode))
    return details->table.has_value();
  if (const auto* grid = std::get_if<options::GridDetailsOptions>(&view.mode))
    return grid->details.table.has_value();
  return false;
}

bool is_broken_pipe(const std::error_code& error) {
  return error == std::errc::broken_pipe;
}

void start_logging(std::optional<log::Level> level) {
  if (!level)
    return;
  log::set_max_level(*level);
  if (const auto failure = log::install_stderr_logger()) {
    (void)write_fully(STDERR_FILENO,
                      "Failed to initialise logger: " + std::string(*failure) + "\n");
  }
}

int print_option_error(const options::OptionError& error) {
  std::string text = "kiv: " + options::fmt_option_error(error) + "\n";
  if (const auto hint = options::option_error_hint(error)) {
    text += *hint;
    text += '\n';
  }
  const std::error_code failure = write_fully(STDERR_FILENO, text);
  // An error the user cannot be told about still must not look like an ordinary one.
  if (failure && !is_broken_pipe(failure))
    return STATUS_RUNTIME_ERROR;
  return STATUS_OPTIONS_ERROR;
}

int print_text(main::OutputWriter& out, std::string_view text) {
  std::error_code failure = out.write(text);
  if (!failure)
    failure = out.flush();
  if (failure && !is_broken_pipe(failure))
    return STATUS_RUNTIME_ERROR;
  return 0;
}

int list(main::OutputWriter& out, const main::OutputTerminal& terminal, options::Listing listing) {
  main::ErrorWriter errors(STDERR_FILENO, out);
  const main::Lister lister{
      .context = main::listing_context(std::move(listing), terminal),
      .sinks = {.out = out, .errors = errors},
  };
  log::info("kiv", "matching on zol.run");
  auto result = main::run(lister.context, lister.sinks);
  // What is still buffered goes out now. After a listing that went well a failure here is
  // the listing's own (off a terminal most of it may still be in the buffer); after a failed
  // one it has no one left to tell.
  if (const std::error_code failure = out.flush(); failure && result)
    result = fail(failure);
  if (result) {
    log::trace("kiv", "zol.run: exit Ok({})", *result);
    return *result;
  }
  const std::error_code error = result.error();
  // A reader that went away is the end of the listing, not a failure.
  if (is_broken_pipe(error)) {
    log::warn("kiv", "Broken pipe error: {}", main::io_error_text(error));
    return 0;
  }
  (void)write_fully(STDERR_FILENO, main::io_error_text(error) + "\n");
  log::trace("kiv", "zol.run: exit RUNTIME_ERROR");
  return STATUS_RUNTIME_ERROR;
}

}  // namespace

main::ListingContext main::listing_context(options::Listing listing,
                                           const OutputTerminal& terminal) {
  ListingContext context{.options = std::move(listing.options), .paths = std::move(listing.paths)};
  context.pool = std::make_shared<WorkerPool>(&worker_threads);
  context.mounts = std::make_shared<const fs::LazyMountTable>();
  context.git_wait = listing.git_wait.value_or(fs::feature::kDefaultGitWait);
  if (context.paths.empty())
    context.paths.emplace_back(".");
  // Before the width and the theme: the repositories are opened first of all.
  if (wants_git_cache(context.options))
    context.git_cache = fs::feature::build_git_cache(context.paths, listing.git_dir,
                                                     worker_threads(), context.git_wait);
  const options::View& view = context.options.view;
  if (view.width.kind == options::WidthSetting::Set) {
    context.console_width = view.width.columns;
  } else if (terminal.size) {
    context.console_width = terminal.size->columns;
  }
  // Only a terminal that reports its size counts as one for the colours.
  context.theme = theme::build_theme(context.options.theme, terminal.size.has_value());
  if (view.file_style.embed_hyperlinks == options::EmbedHyperlinks::On)
    context.host_name = output::host_name();
  context.needs = examine_needs_for(view);
  context.needs.mounts = context.mounts.get();
  if (shows_table(view))
    context.environment = output::read_listing_environment(listing.locale);
  context.sort = sort_settings(context.options.filter);
  context.children = child_filter(context.options.filter);
  return context;
}

int lister_main(int argc, char** argv) {
  // A closed pipe ends the listing by the signal, as for any filter in a pipeline.
  std::signal(SIGPIPE, SIG_DFL);

  const options::Environment env = options::Environment::from_process();
  start_logging(options::debug_log_level(env));
  // The local zone is read once, here: every time of the run is shown in it.
  ::tzset();
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  options::ParseOutcome outcome = options::parse_options(arguments, env);

  // Someone may be watching a terminal, or reading log lines between the listing's lines:
  // then each line goes out when it is complete. Elsewhere blocks save most of the calls.
  const main::OutputTerminal terminal = main::terminal_dimensions();
  const bool line_by_line = terminal.is_terminal || log::max_level() != log::Level::Off;
  main::OutputWriter out(STDOUT_FILENO,
                         line_by_line ? main::Buffering::Line : main::Buffering::Block);
  if (auto* failed = std::get_if<options::Failed>(&outcome))
    return print_option_error(failed->error);
  if (std::holds_alternative<options::ShowHelp>(outcome))
    return print_text(out, options::help_text());
  if (std::holds_alternative<options::ShowVersion>(outcome))
    return print_text(out, options::version_text());
  return list(out, terminal, std::get<options::Listing>(std::move(outcome)));
}

}  // namespace kiv
