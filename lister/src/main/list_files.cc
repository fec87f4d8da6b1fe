// View dispatch.
#include "main/list_files.h"

#include <variant>

#include <algorithm>
#include "fs/sort.h"

#include "fs/workers.h"
#include "output/details.h"
#include "output/file_name.h"
#include "output/git_cells.h"
#include "output/grid_details.h"
#include "output/name_views.h"

namespace kiv::main {

// Both long views are reduced to one `details` pointer, which stays null for the other views; the
// tests below rely on that null to switch off attributes and mounts.
fs::ExamineNeeds examine_needs_for(const options::View& view) {
  const options::DetailsOptions* details = std::get_if<options::DetailsOptions>(&view.mode);
  if (const auto* grid = std::get_if<options::GridDetailsOptions>(&view.mode))
    details = &grid->details;
  fs::ExamineNeeds needs;
  // One of the three is enough. A tree with no table and neither `xattr` nor `secattr` set has a
  // non-null `details` but still gets false, while a table alone gives true.
  needs.extended_attributes =
      details && (details->table.has_value() || details->xattr || details->secattr);
  needs.mount_details = details && details->mounts;
  needs.canonical_path = view.file_style.embed_hyperlinks == options::EmbedHyperlinks::On;
  // The predicate is set only for `On`; with any other kind the member keeps its initial value.
  if (view.file_style.show_icons.kind == options::ShowIcons::On)
    needs.tests_emptiness = output::icon_tests_emptiness;
  return needs;
}

// The pointer leads into `view` itself, so it is good only while `view` lives and its mode is not
// replaced. Callers use null to mean that another view was chosen.
const options::DetailsOptions* details_view(const options::View& view) {
  return std::get_if<options::DetailsOptions>(&view.mode);
}

namespace {

// The git columns and the git-ignore test of the long views, from the context's cache.
output::DetailsGit details_git(const ListingContext& context) {
  // The callbacks below capture this reference, and some the cache pointer, so the `DetailsGit`
  // must not outlive the context. The wait is copied into its callback instead.
  const theme::Theme& theme = context.theme;
  output::DetailsGit git;
  // The repository columns open each directory's repository on their own, cache or none.
  git.columns.repository = [&theme, wait = context.git_wait](const output::GitQuery& query,
                                                             bool ask_status) {
    return output::repo_cell(query.path, query.is_directory, ask_status, wait, theme);
  };
  const fs::feature::GitRepoCache* cache = context.git();
  // Without a cache, `covers`, `status` and `directory` stay empty. Calling an empty
  // `std::function` throws, so users test them first, as `grid_of_tables` does with `git.covers
  // &&`.
  if (!cache)
    return git;
  git.covers = [cache](std::string_view path) { return cache->covering(path) != nullptr; };
  // A query that carries a directory lookup is answered from it by name; one without, such as for
  // a file argument, goes to the cache with the whole path.
  git.columns.status = [cache, &theme](const output::GitQuery& query) {
    if (query.directory)
      return output::git_cell(*query.directory, query.name, query.is_directory, theme);
    return output::git_cell(cache, query.path, query.is_directory, theme);
  };
  // The canonical path is passed on only when the listing has one; otherwise the cache gets an
  // empty optional and has the path as written to go by. The lookup is shared so that it can
  // outlive this call.
  git.directory = [cache](const fs::DirListing& listing) {
    std::optional<std::string_view> canonical;
    if (listing.real_path)
      canonical = *listing.real_path;
    return std::make_shared<const fs::feature::GitDirectoryLookup>(
        cache->directory(listing.path, canonical));
  };
  git.ignore = cache;
  return git;
}

}  // namespace

// The renderer takes over `files` but only points at the theme, the file style, the environment,
// the child filter and `details`. The context and the options must therefore stay alive and in
// place until the rendering is done.
output::DetailsRenderer details_renderer(const ListingContext& context,
                                         const std::shared_ptr<const fs::DirListing>& parent,
                                         std::vector<fs::FileEntry> files, ListOrder order,
                                         const options::DetailsOptions& details, bool recursion) {
  const options::ListingOptions& options = context.options;
  output::DetailsRenderer renderer{
      .files = std::move(files),
      .theme = &context.theme,
      .file_style = &options.view.file_style,
      .options = &details,
      .environment = context.environment.get(),
      .sort = context.sort,
      .children = &context.children,
      .tree_walk = context.walk_settings(),
      .directory = parent,
      .git = details_git(context),
      .host_name = context.host_name,
      .needs = context.needs,
      .files_sorted = order == ListOrder::SortedOnce,
      .pool = *context.pool,
  };
  // Both conditions are needed: a caller that passes true still gets no recursion from here when
  // the options only list directories.
  if (recursion && options.dir_action.kind == options::DirAction::Recurse)
    renderer.recursion = options.dir_action.recurse;
  return renderer;
}

namespace {

// Writes the grid of long tables for `files` in the order given (a directory's entries come
// sorted; file arguments keep their command-line order), or nothing when the long table is to
// be shown instead: too many tables still fit, or fewer lines than `ZOL_GRID_ROWS` asks for.
std::optional<std::error_code> grid_of_tables(const ListingContext& context,
                                              const options::GridDetailsOptions& grid,
                                              const std::shared_ptr<const fs::DirListing>& parent,
                                              const std::vector<fs::FileEntry>& files,
                                              text::TextSink& out) {
  // The caller must have checked `grid.details.table` and `context.console_width`, as both are
  // dereferenced below without a test. `files` is only read, because the caller needs the list
  // again if no grid is written.
  output::DetailsGit git = details_git(context);
  // The status column only when a repository answers for the directory (for file arguments:
  // for one of them).
  const bool relevant =
      git.covers && (parent ? git.covers(parent->path)
                            : std::any_of(files.begin(), files.end(), [&](const fs::FileEntry& f) {
                                // One covered file keeps the column for the whole list: with three
                                // arguments of which only the second is in a repository, the
                                // search stops there and all three rows get the column.
                                return git.covers(f.path());
                              }));
  // This has to come before `new_table`, which is given these columns.
  if (!relevant)
    git.columns.status = nullptr;
  // The owner stays in this function because the rows are built with the bare pointer. File
  // arguments have no common directory, so for them the lookup stays null.
  std::shared_ptr<const fs::feature::GitDirectoryLookup> lookup;
  if (relevant && parent && git.directory)
    lookup = git.directory(*parent);
  const output::Table table =
      output::new_table(*grid.details.table, context.theme, git.columns, *context.environment);
  const options::View& view = context.options.view;
  const output::GridDirection direction =
      grid.grid.across ? output::GridDirection::Across : output::GridDirection::Down;
  output::GridDetailsRows rows =
      output::grid_details_rows(files, table, grid.details, view.file_style, context.theme,
                                context.host_name, lookup.get(), *context.pool);
  const output::GridDetailsChoice choice = output::choose_grid_of_tables(
      rows, table.columns.size(), direction, grid.row_threshold, *context.console_width);
  // An empty result means that nothing has reached `out`, so the caller may still write the long
  // table. Once rendering starts a code is returned, even for success, and the caller must not
  // write the list again.
  const auto* chosen = std::get_if<output::GridOfTables>(&choice);
  if (!chosen)
    return std::nullopt;
  return output::render_grid_of_tables(table, rows, *chosen, direction, out);
}

}  // namespace

Result<void, std::error_code> list_files(const ListingContext& context, const ListingSinks& sinks,
                                         const std::shared_ptr<const fs::DirListing>& parent,
                                         std::vector<fs::FileEntry> files, ListOrder order,
                                         bool* unreadable) {
  if (files.empty())
    return {};
  const options::View& view = context.options.view;
  if (const options::DetailsOptions* details = details_view(view)) {
    output::DetailsRenderer renderer =
        details_renderer(context, parent, std::move(files), order, *details, true);
    // Set before the renderer is moved into `prepare_details`, and to the same sink that the
    // prepared rows are written to below.
    renderer.stream = &sinks.out;
    output::PreparedDetails prepared = output::prepare_details(std::move(renderer));
    // The flag is only raised, never cleared, so a caller can pass one flag through several calls.
    // It is raised before the write, so a failed write does not lose it.
    if (unreadable && prepared.shows_errors())
      *unreadable = true;
    return checked(prepared.write(sinks.out));
  }
  if (const auto* grid = std::get_if<options::GridDetailsOptions>(&view.mode)) {
    // Without a width to fit, the long table it falls back to.
    if (context.console_width && grid->details.table) {
      // `files` goes in by reference and is moved only in the fallback below; moving it here would
      // leave the long table empty whenever the grid declines.
      if (std::optional<std::error_code> written =
              grid_of_tables(context, *grid, parent, files, sinks.out))
        return checked(*written);
    }
    // Reached without a width, without a table, or when the grid was declined. Passing false keeps
    // the renderer from taking up the options' recursion.
    return checked(output::render_details(
        details_renderer(context, parent, std::move(files), order, grid->details, false),
        sinks.out));
  }

  // Skipping the pass that changes nothing halves the sorting of a large directory.
  if (fs::sorting_again_changes(context.sort, order == ListOrder::SortedOnce))
    fs::sort_file_list(context.sort, files);

  // The grid needs a width to fit; without one (output to a pipe) names go one per line.
  if (const auto* options = std::get_if<options::GridOptions>(&view.mode);
      options && context.console_width)
    return checked(output::write_grid_view(files, view.file_style, context.theme, context.host_name,
                                           options->across, *context.console_width, sinks.out));
  // Serves the lines view as well as a grid without a width; in both cases the sort above has
  // already been applied where it was needed.
  return checked(output::write_lines_view(files, view.file_style, context.theme, context.host_name,
                                          sinks.out));
}

}  // namespace kiv::main
