// View dispatch.
#include "main/list_files.h"

#include <variant>

#include "fs/sort.h"
#include "logger.h"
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

Result<void, std::error_code> list_files(const ListingContext& context, const ListingSinks& sinks,
                                         const std::shared_ptr<const fs::DirListing>& /*parent*/,
                                         std::vector<fs::FileEntry> files, ListOrder order) {
  if (files.empty())
    return {};
  const options::View& view = context.options.view;
  // A sorted list sorted again comes out the same, unless the order is reversed: then the
  // second pass turns the ties back, which is how such a listing looks. Skipping the
  // pass that changes nothing halves the sorting of a large directory.
  if (order == ListOrder::AsGiven || context.options.filter.reverse)
    fs::sort_file_list(context.options.filter, files);

  // The grid needs a width to fit; without one (output to a pipe) names go one per line.
  // The long views are not part of the lister yet: until they are, the grid of tables is
  // shown as a grid and the long view as lines.
  bool across = false;
  bool grid = false;
  if (const auto* options = std::get_if<options::GridOptions>(&view.mode)) {
    grid = true;
    across = options->across;
  } else if (const auto* options = std::get_if<options::GridDetailsOptions>(&view.mode)) {
    log::debug("kiv", "The grid of long tables is not available; listing as a grid");
    grid = true;
    across = options->grid.across;
  } else if (std::holds_alternative<options::DetailsOptions>(view.mode)) {
    log::debug("kiv", "The long view is not available; listing as lines");
  }
  if (grid && context.console_width)
    return checked(output::write_grid_view(files, view.file_style, context.theme, context.host_name,
                                           across, *context.console_width, sinks.out));
  return checked(output::write_lines_view(files, view.file_style, context.theme, context.host_name,
                                          sinks.out));
}

}  // namespace kiv::main
