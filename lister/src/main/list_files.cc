// View dispatch.
#include "main/list_files.h"

#include <variant>

#include "fs/sort.h"
#include "output/details.h"
#include "output/file_name.h"
#include "output/name_views.h"

namespace kiv::main {

fs::ExamineNeeds examine_needs_for(const options::View& view) {
  const options::DetailsOptions* details = std::get_if<options::DetailsOptions>(&view.mode);
  if (const auto* grid = std::get_if<options::GridDetailsOptions>(&view.mode))
    details = &grid->details;
  fs::ExamineNeeds needs;
  needs.extended_attributes =
      details && (details->table.has_value() || details->xattr || details->secattr);
  needs.mount_details = details && details->mounts;
  needs.canonical_path = view.file_style.embed_hyperlinks == options::EmbedHyperlinks::On;
  if (view.file_style.show_icons.kind == options::ShowIcons::On)
    needs.tests_emptiness = output::icon_tests_emptiness;
  return needs;
}

const options::DetailsOptions* details_view(const options::View& view) {
  return std::get_if<options::DetailsOptions>(&view.mode);
}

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
      .filter = &options.filter,
      .directory = parent,
      .host_name = context.host_name,
      .needs = context.needs,
      .files_sorted = order == ListOrder::SortedOnce,
  };
  if (recursion && options.dir_action.kind == options::DirAction::Recurse)
    renderer.recursion = options.dir_action.recurse;
  return renderer;
}

Result<void, std::error_code> list_files(const ListingContext& context, const ListingSinks& sinks,
                                         const std::shared_ptr<const fs::DirListing>& parent,
                                         std::vector<fs::FileEntry> files, ListOrder order) {
  if (files.empty())
    return {};
  const options::View& view = context.options.view;
  if (const options::DetailsOptions* details = details_view(view)) {
    return checked(output::render_details(
        details_renderer(context, parent, std::move(files), order, *details, true), sinks.out));
  }
  // Until the grid of long tables is built, it is shown as the long table it falls back to
  // when no grid fits.
  if (const auto* grid = std::get_if<options::GridDetailsOptions>(&view.mode)) {
    return checked(output::render_details(
        details_renderer(context, parent, std::move(files), order, grid->details, false),
        sinks.out));
  }

  // A sorted list sorted again comes out the same, unless the order is reversed: then the
  // second pass turns the ties back, which is how such a listing looks. Skipping the
  // pass that changes nothing halves the sorting of a large directory.
  if (order == ListOrder::AsGiven || context.options.filter.reverse)
    fs::sort_file_list(context.options.filter, files);

  // The grid needs a width to fit; without one (output to a pipe) names go one per line.
  if (const auto* options = std::get_if<options::GridOptions>(&view.mode);
      options && context.console_width)
    return checked(output::write_grid_view(files, view.file_style, context.theme, context.host_name,
                                           options->across, *context.console_width, sinks.out));
  return checked(output::write_lines_view(files, view.file_style, context.theme, context.host_name,
                                          sinks.out));
}

}  // namespace kiv::main
