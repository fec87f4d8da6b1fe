// View dispatch.
#include "main/list_files.h"

#include <variant>

#include "fs/sort.h"
#include "logger.h"
#include "output/name_views.h"

namespace kiv::main {
namespace {

Result<void, std::error_code> checked(std::error_code error) {
  if (error)
    return fail(error);
  return {};
}

}  // namespace

fs::EntryReads entry_reads_for(const options::View& view) {
  const bool names_only = std::holds_alternative<options::GridOptions>(view.mode) ||
                          std::holds_alternative<options::LinesOptions>(view.mode);
  return {.extended_attributes = !names_only};
}

Result<void, std::error_code> list_files(const Lister& lister,
                                         const std::shared_ptr<const fs::DirListing>& /*parent*/,
                                         std::vector<fs::FileEntry> files, ListOrder order) {
  if (files.empty())
    return {};
  const options::View& view = lister.options.view;
  // A sorted list sorted again comes out the same, unless the order is reversed: then the
  // second pass turns the ties back, which is how such a listing looks. Skipping the
  // pass that changes nothing halves the sorting of a large directory.
  if (order == ListOrder::AsGiven || lister.options.filter.reverse)
    fs::sort_file_list(lister.options.filter, files);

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
  if (grid && lister.console_width)
    return checked(output::write_grid_view(files, view.file_style, lister.theme, across,
                                           *lister.console_width, lister.writer));
  return checked(output::write_lines_view(files, view.file_style, lister.theme, lister.writer));
}

}  // namespace kiv::main
