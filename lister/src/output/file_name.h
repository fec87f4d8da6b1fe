// File-name painting: one examined file record turned into the styled pieces of its name cell
// (icon, parent path, escaped and optionally hyperlinked name, link target, type indicator,
// mount details). Painting reads only the record (see `fs::examine`), the options and the
// theme: it asks the system nothing. The views measure the pieces with `styled_width` and
// write them with `fmt_styled_texts`.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "fs/file.h"
#include "fs/mounts.h"
#include "options/records.h"
#include "text/style.h"
#include "theme/theme.h"

namespace kiv::output {

/// Everything needed to paint one file's name. Borrows the file, the theme and the host name
/// (all must outlive it); shares the file's followed link. Made by `name_painter_for`; the
/// views then set the two flags.
struct NamePainter {
  const fs::FileEntry* file;
  /// The followed link when the file's own type is symbolic link.
  std::shared_ptr<const fs::LinkFacts> link;
  /// The mount whose mount point is the directory's absolute path: a directory's style
  /// depends on it. The mount details of anything else are taken when they are painted.
  const fs::MountEntry* mount_entry = nullptr;
  options::FileStyleOptions options;
  /// The host part of hyperlinks: the system's host name, read once per run.
  std::string_view host_name;
  /// Show " -> target" after a link (the lines view shows it, the grid does not).
  bool show_link_target = false;
  /// Show " [source (type)]" after a mount point (the long and tree views with `-M`).
  bool show_mount_details = false;
  const theme::Theme* theme;
};

/// A painter for `file`, from what its examination read: its followed link and, for a
/// directory, its mount. Both flags start false.
NamePainter name_painter_for(const fs::FileEntry& file, const options::FileStyleOptions& options,
                             const theme::Theme& theme, std::string_view host_name);

/// The pieces of the name cell, in order: icon and spacing, parent path (path arguments
/// only), the name, then the link target or the type indicator, then mount details. Every
/// text that comes from the file system is escaped. The pieces own their texts.
std::vector<text::StyledText> paint_name(const NamePainter& painter);

/// The same pieces appended to `pieces`, with the names of the file and of its link target
/// viewed instead of copied: for a view that writes them (or copies them out) while the file
/// and the painter are still there. One list can serve file after file.
void paint_name_borrowed(const NamePainter& painter, std::vector<text::StyledText>& pieces);

/// The style of the name itself, from the file's kind, the theme's slots and its file
/// colourer.
text::TextStyle name_style(const NamePainter& painter);

/// The escaped name, wrapped in a terminal hyperlink when those are on and the file has a
/// UTF-8 absolute path.
std::vector<text::StyledText> paint_linked_name(const NamePainter& painter);

/// Appends a parent directory's pieces: nothing for the empty path, "/" for the root,
/// otherwise its text (escaped; `lp` and `cc`) and "/" in `lp`.
void paint_parent_path(const theme::Theme& theme, std::vector<text::StyledText>& pieces,
                       std::string_view parent);

/// "*" for an executable regular file, "/" directory, "@" link, "|" pipe, "=" socket; nothing
/// for other regular files and devices.
std::optional<std::string_view> type_indicator(std::uint32_t mode);

/// The icon of a file: by the directory-name table for a directory or a link to one (an
/// unlisted empty directory with at most two links gets the empty-directory icon), else by
/// the file-name table and the extension.
char32_t icon_for(const NamePainter& painter);

/// Whether an empty directory named `name` gets the empty-directory icon: it is not in the
/// directory-name table. What `fs::examine` is given to test emptiness for the icons.
bool icon_tests_emptiness(std::string_view name);

}  // namespace kiv::output
