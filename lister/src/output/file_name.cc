// Painting a file's name cell.
#include "output/file_name.h"

#include "fs/path.h"
#include "output/hyperlink.h"
#include "output/icons.h"
#include "text/escape.h"
#include "text/utf8.h"

namespace kiv::output {
namespace {

// The owner's bit alone counts: a mode of 0755 has it, while 0655 does not, though group and
// others may execute there.
constexpr std::uint32_t kOwnerExecute = 0100;

// Shared by `name_style` and `type_indicator`, so the executable colour and the "*" go together.
// The latter passes a record with nothing but `mode` set, so this must not come to depend on other
// fields.
bool is_executable_file(const fs::Metadata& metadata) {
  return metadata.is(fs::FileKind::Regular) && (metadata.mode & kOwnerExecute) != 0;
}

// False for a file without a link record. Both a target that is gone (Broken) and one that could
// not be read (Err) count.
bool link_is_broken_or_unreadable(const NamePainter& painter) {
  return painter.link && !painter.link->target.is_ok();
}

// The icon takes the name's colour: its background when it has one (the icon is drawn
// without one), else its foreground.
text::TextStyle icon_style(const text::TextStyle& name) {
  // Only the foreground is filled in; every other field of the name's style is left at its
  // default.
  return {.foreground = name.background ? name.background : name.foreground};
}

std::string spacing_text(std::uint32_t spacing) {
  return std::string(spacing, ' ');
}

// How names go into the pieces: copied, or viewed where the caller keeps the file and the
// painter alive while the pieces live.
enum class Texts { Owned, Borrowed };

// Appends up to three parts in order: the hyperlink start, the escaped name, the hyperlink end.
// The absolute path is asked for only when hyperlinks are on.
void append_linked_name(const NamePainter& painter, const text::TextStyle& style,
                        std::vector<text::StyledText>& pieces, Texts texts) {
  const fs::FileEntry& file = *painter.file;
  std::optional<std::string> absolute;
  if (painter.options.embed_hyperlinks == options::EmbedHyperlinks::On)
    absolute = file.absolute_path();
  // One flag guards both the start and the end, so a link that is opened is also closed; otherwise
  // the text after the name would belong to it. A path that is missing, empty or not UTF-8 still
  // gets its name painted, without the link.
  const bool linked = absolute && !absolute->empty() && utf8::is_valid(*absolute);
  if (linked)
    pieces.push_back(text::StyledText::sequence(hyperlink_start(painter.host_name, *absolute)));
  // The borrowed form puts views of `file.name()` into the pieces, so they dangle once the record
  // is gone. The owned form hands over a copy.
  if (texts == Texts::Borrowed)
    text::escape_name_borrowed(file.name(), pieces, style, painter.theme->styles.cc);
  else
    text::escape_name(std::string(file.name()), pieces, style, painter.theme->styles.cc);
  if (linked)
    pieces.push_back(text::StyledText::sequence(std::string(kHyperlinkEnd)));
}

// Needs `painter.link` to be set, which `append_name_pieces` checks before the call.
void paint_link_target(const NamePainter& painter, std::vector<text::StyledText>& pieces,
                       Texts texts) {
  const auto& styles = painter.theme->styles;
  const fs::LinkTarget& link = painter.link->target;
  switch (link.kind()) {
    case fs::LinkTarget::Kind::Ok: {
      const fs::FileEntry& target = link.target();
      pieces.emplace_back(text::TextStyle{}, " ");
      pieces.emplace_back(styles.xx, "->");
      pieces.emplace_back(text::TextStyle{}, " ");
      // A target path of "usr/lib" is painted in two steps: "usr" and "/" here, then "lib" as the
      // name.
      if (auto parent = fs::parent_path(target.path()))
        paint_parent_path(*painter.theme, pieces, *parent);
      if (!target.name().empty()) {
        // The target is painted plainly: its own style, nothing around it.
        NamePainter target_painter = name_painter_for(target, {}, *painter.theme, {});
        // `target_painter` ends with this block, but borrowed pieces view the name in the target's
        // record, which belongs to the link facts that `painter` shares.
        append_linked_name(target_painter, name_style(target_painter), pieces, texts);
      }
      // The indicator describes the target, not the link: a link to a directory reads "c -> b/".
      // The caller adds none of its own on this path.
      if (painter.options.classify == options::Classify::AddFileIndicators) {
        if (auto indicator = type_indicator(target.metadata().mode))
          pieces.emplace_back(text::TextStyle{}, std::string(*indicator));
      }
      return;
    }
    case fs::LinkTarget::Kind::Broken:
      pieces.emplace_back(text::TextStyle{}, " ");
      pieces.emplace_back(styles.or_, "->");
      pieces.emplace_back(text::TextStyle{}, " ");
      // There is no target record to take a name or style from, so the stored link text is painted
      // whole, parent and name alike. It may hold bytes that are not UTF-8, hence the lossy
      // conversion.
      text::escape_name(utf8::to_lossy(link.link_text()), pieces,
                        theme::overlay_style(styles.or_, styles.bO),
                        theme::overlay_style(styles.cc, styles.bO));
      return;
    // An unreadable link adds nothing, not even the arrow, and the name stands alone.
    case fs::LinkTarget::Kind::Err:
      return;
  }
}

// A source of "tmpfs" with the type "tmpfs" gives " [tmpfs (tmpfs)]".
void paint_mount_details(const fs::MountEntry& mount, const theme::Theme& theme,
                         std::vector<text::StyledText>& pieces) {
  // Mount sources and types come from outside (a crafted device or FUSE name), so they are
  // escaped like names.
  const text::TextStyle plain;
  const text::TextStyle& control = theme.styles.cc;
  pieces.emplace_back(plain, " [");
  text::escape_name(mount.source, pieces, plain, control);
  pieces.emplace_back(plain, " (");
  text::escape_name(mount.fs_type, pieces, plain, control);
  pieces.emplace_back(plain, ")]");
}

}  // namespace

NamePainter name_painter_for(const fs::FileEntry& file, const options::FileStyleOptions& options,
                             const theme::Theme& theme, std::string_view host_name) {
  NamePainter painter{.file = &file,
                      .link = file.link(),
                      .options = options,
                      .host_name = host_name,
                      .theme = &theme};
  // A directory's style depends on whether it is a mount point. Anything else (a file can be
  // mounted on too) is asked only when its mount details are to be shown.
  if (file.metadata().is_directory())
    painter.mount_entry = file.mount();
  return painter;
}

// The first match wins, so the order of the tests is part of the result.
text::TextStyle name_style(const NamePainter& painter) {
  const auto& styles = painter.theme->styles;
  const fs::Metadata& metadata = painter.file->metadata();
  // With the target shown, a broken link keeps its ordinary link style here and
  // `paint_link_target` carries the warning in the arrow and text instead.
  if (!painter.show_link_target && link_is_broken_or_unreadable(painter))
    return styles.or_;
  if (metadata.is_directory())
    return painter.mount_entry ? styles.mp : styles.di;
  // Comes before the file colourer, so an executable script gets the executable style whatever its
  // name or extension would give.
  if (is_executable_file(metadata))
    return styles.ex;
  switch (static_cast<fs::FileKind>(metadata.type_bits())) {
    case fs::FileKind::Pipe:
      return styles.pi;
    case fs::FileKind::CharDevice:
      return styles.cd;
    case fs::FileKind::BlockDevice:
      return styles.bd;
    case fs::FileKind::Symlink:
      return styles.ln;
    case fs::FileKind::Socket:
      return styles.so;
    case fs::FileKind::Regular:
      return painter.theme->file_colourer.colour_file(*painter.file).value_or(styles.fi);
    // Directories have returned above; the case is listed so that the switch names the kind.
    case fs::FileKind::Directory:
      break;
  }
  // Reached by type bits that match none of the cases.
  return styles.special;
}

std::vector<text::StyledText> paint_linked_name(const NamePainter& painter) {
  std::vector<text::StyledText> pieces;
  append_linked_name(painter, name_style(painter), pieces, Texts::Owned);
  return pieces;
}

void paint_parent_path(const theme::Theme& theme, std::vector<text::StyledText>& pieces,
                       std::string_view parent) {
  auto components = fs::path_components(parent);
  if (components.empty())
    return;
  const auto& styles = theme.styles;
  // The root already is its own separator; the general path below would paint it as "//".
  if (components.size() == 1 && components.front().kind == fs::ComponentKind::Root) {
    pieces.emplace_back(styles.lp, "/");
    return;
  }
  text::escape_name(utf8::to_lossy(parent), pieces, styles.lp, styles.cc);
  pieces.emplace_back(styles.lp, "/");
}

// Works from the mode alone: 0100755 gives "*", 0100644 nothing and 040755 "/". The views returned
// are of string literals, so they stay valid.
std::optional<std::string_view> type_indicator(std::uint32_t mode) {
  fs::Metadata metadata;
  metadata.mode = mode;
  if (is_executable_file(metadata))
    return "*";
  switch (static_cast<fs::FileKind>(metadata.type_bits())) {
    case fs::FileKind::Directory:
      return "/";
    case fs::FileKind::Symlink:
      return "@";
    case fs::FileKind::Pipe:
      return "|";
    case fs::FileKind::Socket:
      return "=";
    default:
      return std::nullopt;
  }
}

// Must agree with `icon_for`, which returns a listed name's icon before it ever looks at
// emptiness.
bool icon_tests_emptiness(std::string_view name) {
  return !directory_name_icon(name).has_value();
}

char32_t icon_for(const NamePainter& painter) {
  const fs::FileEntry& file = *painter.file;
  const fs::Metadata& metadata = file.metadata();
  if (file.resolves_to_directory()) {
    if (auto icon = directory_name_icon(file.name()))
      return *icon;
    // Only a directory with at most two links can be empty (each subdirectory adds one).
    if (metadata.is_directory() && metadata.links <= 2 && file.is_empty_directory())
      return kEmptyDirectoryIcon;
    // Links to directories end here too when their name is unlisted, even if the target is empty:
    // the emptiness test above wants the file itself to be a directory.
    return kDirectoryIcon;
  }
  const auto& ext = file.ext();
  return file_icon(file.name(), ext ? std::optional<std::string_view>(*ext) : std::nullopt);
}

namespace {

// The common body of `paint_name` and `paint_name_borrowed`, which differ only in `texts`. The
// style is worked out once and serves both icon and name.
void append_name_pieces(const NamePainter& painter, std::vector<text::StyledText>& pieces,
                        Texts texts) {
  const fs::FileEntry& file = *painter.file;
  const text::TextStyle style = name_style(painter);

  if (painter.options.show_icons.kind == options::ShowIcons::On) {
    std::string icon;
    utf8::append(icon, icon_for(painter));
    pieces.emplace_back(icon_style(style), std::move(icon));
    pieces.emplace_back(icon_style(style), spacing_text(painter.options.show_icons.spacing));
  }

  // An entry read from a directory has a `parent_dir` and shows its bare name; a file without one
  // shows the path leading to it as well.
  if (!file.parent_dir()) {
    if (auto parent = fs::parent_path(file.path()))
      paint_parent_path(*painter.theme, pieces, *parent);
  }

  if (!file.name().empty())
    append_linked_name(painter, style, pieces, texts);

  // Target and own indicator exclude each other: with classifying on, a link reads "c@" when its
  // target is hidden, but "c -> b" when it is shown.
  if (painter.show_link_target && painter.link) {
    paint_link_target(painter, pieces, texts);
  } else if (painter.options.classify == options::Classify::AddFileIndicators) {
    if (auto indicator = type_indicator(file.metadata().mode))
      pieces.emplace_back(text::TextStyle{}, std::string(*indicator));
  }

  if (painter.show_mount_details) {
    // For a directory the painter already holds the answer, null meaning it is no mount point;
    // other files are looked up only now.
    const fs::MountEntry* mount =
        file.metadata().is_directory() ? painter.mount_entry : file.mount();
    if (mount)
      paint_mount_details(*mount, *painter.theme, pieces);
  }
}

}  // namespace

std::vector<text::StyledText> paint_name(const NamePainter& painter) {
  std::vector<text::StyledText> pieces;
  append_name_pieces(painter, pieces, Texts::Owned);
  return pieces;
}

// Nothing is cleared first: the new pieces go after whatever the list holds, so a caller reusing
// it for separate cells has to empty it between files.
void paint_name_borrowed(const NamePainter& painter, std::vector<text::StyledText>& pieces) {
  append_name_pieces(painter, pieces, Texts::Borrowed);
}

}  // namespace kiv::output
