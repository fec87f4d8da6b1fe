// The two views that show files by their names alone: one name per line, and names in a grid
// fitted to the console width.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <system_error>
#include <vector>

#include "fs/file.h"
#include "options/records.h"
#include "text/sink.h"
#include "text/style.h"
#include "theme/theme.h"

namespace kiv::output {

/// Writes each file's painted name (link targets shown, mount details not) on a line of its
/// own, in the order given. The files are examined records (`fs::examine`); `host_name` is
/// the host part of hyperlinks. Returns the first write error.
std::error_code write_lines_view(std::span<const fs::FileEntry> files,
                                 const options::FileStyleOptions& style, const theme::Theme& theme,
                                 std::string_view host_name, text::TextSink& out);

/// The columns a grid cell of `file` is counted as, the grid's own rule: the columns of its
/// painted pieces; with hyperlinks on, the name's length in bytes (plus the icon and its
/// spacing) when that is more. A cell is never counted narrower than what it shows (escaped
/// control characters, a parent path, an indicator), so every line fits its width.
std::size_t grid_cell_width(const fs::FileEntry& file, std::span<const text::StyledText> pieces,
                            const options::FileStyleOptions& style);

/// Writes the files' names (no link targets) in the grid with the fewest lines that fits
/// `console_width`, filled down each column or, with `across`, along each line, in one write.
/// When no grid fits, each name goes on a line of its own.
std::error_code write_grid_view(std::span<const fs::FileEntry> files,
                                const options::FileStyleOptions& style, const theme::Theme& theme,
                                std::string_view host_name, bool across, std::size_t console_width,
                                text::TextSink& out);

}  // namespace kiv::output
