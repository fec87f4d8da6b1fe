// The lines view and the grid view.
#include "output/name_views.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "output/cell.h"
#include "output/file_name.h"
#include "output/grid.h"
#include "text/sgr.h"
#include "text/sink.h"

namespace kiv::output {
namespace {

// Cells of the grid are set two columns apart.
constexpr std::size_t kGridFilling = 2;

// The grid shows neither link targets nor mount details: both flags stay off. The pieces
// view the file's name and the painter's texts: they are used up before either goes.
template <typename Use>
auto with_grid_pieces(const fs::FileEntry& file, const options::FileStyleOptions& style,
                      const theme::Theme& theme, std::string_view host_name,
                      std::vector<text::StyledText>& pieces, Use use) {
  const NamePainter painter = name_painter_for(file, style, theme, host_name);
  // Clearing keeps the vector's storage, so one buffer serves name after name without a fresh
  // allocation for each.
  pieces.clear();
  paint_name_borrowed(painter, pieces);
  // Whatever `use` returns is passed on: nothing while the grid's cells are gathered, an error
  // code when names go straight to the output.
  return use(pieces);
}

}  // namespace

std::error_code write_lines_view(std::span<const fs::FileEntry> files,
                                 const options::FileStyleOptions& style, const theme::Theme& theme,
                                 std::string_view host_name, text::TextSink& out) {
  std::vector<text::StyledText> pieces;
  for (const fs::FileEntry& file : files) {
    NamePainter painter = name_painter_for(file, style, theme, host_name);
    painter.show_link_target = true;
    painter.show_mount_details = false;
    pieces.clear();
    // The pieces borrow from this iteration's painter, so they have to be written out before the
    // loop moves on to the next file.
    paint_name_borrowed(painter, pieces);
    // The first failure ends the view at once; lines written before it stay written.
    if (std::error_code error = text::fmt_styled_texts(pieces, out))
      return error;
    if (std::error_code error = out.write("\n"))
      return error;
  }
  return {};
}

std::size_t grid_cell_width(const fs::FileEntry& file, std::span<const text::StyledText> pieces,
                            const options::FileStyleOptions& style) {
  const std::size_t shown = styled_width(pieces);
  if (style.embed_hyperlinks == options::EmbedHyperlinks::Off)
    return shown;
  // This counts bytes, not columns: a lone "é" in UTF-8 is two bytes but one column, so with
  // hyperlinks on it is counted as two.
  std::size_t bytes = file.name().size();
  // The icon adds one and its spacing: a name of 8 bytes with a spacing of 1 makes 10.
  if (style.show_icons.kind == options::ShowIcons::On)
    bytes += 1 + style.show_icons.spacing;
  return std::max(bytes, shown);
}

std::error_code write_grid_view(std::span<const fs::FileEntry> files,
                                const options::FileStyleOptions& style, const theme::Theme& theme,
                                std::string_view host_name, bool across, std::size_t console_width,
                                text::TextSink& out) {
  // The cells' texts side by side in one buffer: one allocation for all of them.
  std::string cell_bytes;
  text::StringSink cell_sink(cell_bytes);
  std::vector<std::size_t> ends;
  std::vector<std::size_t> widths;
  ends.reserve(files.size());
  widths.reserve(files.size());
  std::vector<text::StyledText> pieces;
  for (const fs::FileEntry& file : files) {
    with_grid_pieces(file, style, theme, host_name, pieces,
                     [&](std::span<const text::StyledText> cell) {
                       // Each file adds one width and one end, in file order, so index i means the
                       // same file in `files`, `widths` and `ends`.
                       widths.push_back(grid_cell_width(file, cell, style));
                       (void)text::fmt_styled_texts(cell, cell_sink);
                       ends.push_back(cell_bytes.size());
                     });
  }
  // The views are taken only once the last cell is in the buffer: a growing string may move its
  // bytes, which would leave earlier views dangling.
  std::vector<std::string_view> texts;
  texts.reserve(files.size());
  for (std::size_t i = 0; i < ends.size(); ++i) {
    // A cell starts where the one before it ended: with ends 5, 9 and 14, cell 1 starts at 5 and
    // is 4 bytes long.
    const std::size_t start = i == 0 ? 0 : ends[i - 1];
    texts.push_back(std::string_view(cell_bytes).substr(start, ends[i] - start));
  }
  const GridDirection direction = across ? GridDirection::Across : GridDirection::Down;
  // The widths go along with the texts because a painted text also holds style sequences, so its
  // length does not tell its columns.
  if (auto layout = fit_grid(widths, console_width, kGridFilling, direction)) {
    std::string grid;
    render_grid(texts, widths, *layout, kGridFilling, direction, grid);
    return out.write(grid);
  }
  // Painted afresh, as a name is painted for a line of its own.
  for (const fs::FileEntry& file : files) {
    if (std::error_code error = with_grid_pieces(file, style, theme, host_name, pieces,
                                                 [&](std::span<const text::StyledText> cell) {
                                                   return text::fmt_styled_texts(cell, out);
                                                 }))
      return error;
    if (std::error_code error = out.write("\n"))
      return error;
  }
  return {};
}

}  // namespace kiv::output
