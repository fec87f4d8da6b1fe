// Column cells.
#include "output/cells.h"

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "output/size_format.h"
#include "output/time_format.h"
#include "text/escape.h"

namespace kiv::output {

namespace {

using fs::FileKind;
using options::UserFormat;

// Turns one file's facts into the styled text shown in a details-table column. column_cell is the
// dispatcher: it picks the builder for the column's kind and hands it the theme, the facts and the
// table's formats. The builders choose a style, assemble pieces or digits and return a new cell,
// with a placeholder where a value is missing. Git and repository columns are instead delegated to
// callbacks in the table, with fixed text when a callback is unset. Nothing is kept between calls.
bool is_kind(std::uint32_t own_type, FileKind kind) {
  // The mask drops the permission and set-id bits, so a full mode value compares as well as bare
  // type bits.
  return (own_type & 0xF000) == static_cast<std::uint32_t>(kind);
}

// The letters are constants: pieces borrow them rather than copy them.
text::StyledText letter(text::TextStyle style, std::string_view text) {
  // The piece holds only a view, so the text must outlive the cell; string literals do, a local
  // string would not.
  return text::StyledText::borrowed(style, text);
}

text::StyledText type_letter(const theme::ThemeStyles& s, std::uint32_t own_type) {
  switch (static_cast<FileKind>(own_type & 0xF000)) {
    case FileKind::Directory:
      return letter(s.di, "d");
    case FileKind::Regular:
      return letter(s.fi, ".");
    case FileKind::Symlink:
      return letter(s.ln, "l");
    case FileKind::Pipe:
      return letter(s.pi, "|");
    case FileKind::Socket:
      return letter(s.so, "s");
    case FileKind::CharDevice:
      return letter(s.cd, "c");
    case FileKind::BlockDevice:
      return letter(s.bd, "b");
  }
  // The switch has no default: type bits that match no case fall through to here and show as "?".
  return letter(s.special, "?");
}

// A read or write letter, or "-".
text::StyledText bit_letter(const theme::ThemeStyles& s, bool set, text::TextStyle style,
                            std::string_view text) {
  return set ? letter(style, text) : letter(s.xx, "-");
}

// An execute letter folded with its special bit: both gives the lower-case special letter,
// the special bit alone the upper-case one.
text::StyledText execute_letter(const theme::ThemeStyles& s, bool execute, bool special,
                                text::TextStyle execute_style, text::TextStyle special_style,
                                std::string_view lower, std::string_view upper) {
  // The combined case must be tested first; otherwise the special bit alone would catch it and an
  // executable setuid file would show "S" instead of "s".
  if (execute && special)
    return letter(special_style, lower);
  if (special)
    return letter(s.sf, upper);
  if (execute)
    return letter(execute_style, "x");
  return letter(s.xx, "-");
}

// Plain digits without thousands separators, for ids and inode numbers. The formatter's buffer is
// local to this call, so the digits are copied into a string the cell can own.
StyledCell digits_cell(text::TextStyle style, std::uint64_t n) {
  const fmt::format_int digits(n);
  return cell_from_string(style, std::string(digits.data(), digits.size()));
}

// A name from the user or group database: its text (invalid UTF-8 shown as U+FFFD) with its
// control characters escaped.
StyledCell name_cell(const theme::ThemeStyles& s, text::TextStyle style, const std::string& name) {
  std::vector<text::StyledText> pieces;
  text::escape_name(name, pieces, style, s.cc);
  return cell_from_pieces(std::move(pieces));
}

}  // namespace

StyledCell permissions_cell(const theme::Theme& theme, std::uint32_t own_type,
                            const std::optional<fs::PermissionFlags>& permissions,
                            bool attribute_marker) {
  const theme::ThemeStyles& s = theme.styles;
  // Ten dashes stand for the type letter and nine permission letters, so the cell is as wide as an
  // ordinary one without the mark. The type letter is dropped too, even though own_type is known.
  if (!permissions) {
    std::vector<text::StyledText> dashes(10, letter(s.xx, "-"));
    return cell_from_pieces(std::move(dashes));
  }
  const fs::PermissionFlags& p = *permissions;
  // Matters only for the owner's execute letter, which has separate styles for regular files and
  // for other types; group and other use one style whatever the type.
  const bool regular = is_kind(own_type, FileKind::Regular);
  std::vector<text::StyledText> pieces;
  // One type letter, nine permission letters and the optional "@".
  pieces.reserve(11);
  pieces.push_back(type_letter(s, own_type));
  pieces.push_back(bit_letter(s, p.user_read, s.ur, "r"));
  pieces.push_back(bit_letter(s, p.user_write, s.uw, "w"));
  pieces.push_back(execute_letter(s, p.user_execute, p.setuid, regular ? s.ux : s.ue,
                                  regular ? s.su : s.sf, "s", "S"));
  pieces.push_back(bit_letter(s, p.group_read, s.gr, "r"));
  pieces.push_back(bit_letter(s, p.group_write, s.gw, "w"));
  pieces.push_back(execute_letter(s, p.group_execute, p.setgid, s.gx, s.sf, "s", "S"));
  pieces.push_back(bit_letter(s, p.other_read, s.tr, "r"));
  pieces.push_back(bit_letter(s, p.other_write, s.tw, "w"));
  pieces.push_back(execute_letter(s, p.other_execute, p.sticky, s.tx, s.sf, "t", "T"));
  if (attribute_marker)
    pieces.push_back(letter(s.xa, "@"));
  return cell_from_pieces(std::move(pieces));
}

StyledCell octal_cell(const theme::Theme& theme,
                      const std::optional<fs::PermissionFlags>& permissions) {
  if (!permissions)
    return cell_from_str(theme.styles.octal, "----");
  const fs::PermissionFlags& p = *permissions;
  const auto digit = [](bool four, bool two, bool one) {
    // The weights add up to at most 7, so the result is always one character from '0' to '7'.
    // Setuid with rwxr-xr-x gives 4, 4+2+1, 4+1 and 4+1: "4755".
    return static_cast<char>('0' + (four ? 4 : 0) + (two ? 2 : 0) + (one ? 1 : 0));
  };
  std::string text{digit(p.setuid, p.setgid, p.sticky),
                   digit(p.user_read, p.user_write, p.user_execute),
                   digit(p.group_read, p.group_write, p.group_execute),
                   digit(p.other_read, p.other_write, p.other_execute)};
  return cell_from_string(theme.styles.octal, std::move(text));
}

StyledCell size_cell(const theme::Theme& theme, const fs::FileSize& size,
                     options::SizeFormat format, const NumberSeparators& separators) {
  const theme::ThemeStyles& s = theme.styles;
  // NoSize leaves the switch for the "-" at the end; the other kinds return from inside it.
  switch (size.kind) {
    case fs::FileSize::Kind::NoSize:
      break;
    case fs::FileSize::Kind::Bytes:
      return byte_count_cell(size.bytes, format, theme, separators);
    case fs::FileSize::Kind::DeviceIds: {
      // Major and minor get styles of their own around a plain comma: major 8 and minor 1 give
      // "8,1". The size format and separators do not apply to device numbers.
      StyledCell cell = digits_cell(s.df, size.major);
      append_cell(cell, cell_from_str(s.xx, ","));
      append_cell(cell, digits_cell(s.ds, size.minor));
      return cell;
    }
  }
  return blank_cell(s.xx);
}

StyledCell blocksize_cell(const theme::Theme& theme, std::uint32_t own_type, std::uint64_t blocks,
                          options::SizeFormat format, const NumberSeparators& separators) {
  if (!is_kind(own_type, FileKind::Regular) && !is_kind(own_type, FileKind::Symlink))
    return blank_cell(theme.styles.xx);
  // A corrupt count must not wrap into a small one.
  constexpr std::uint64_t kMaxBlocks = std::numeric_limits<std::uint64_t>::max() / 512;
  // 8 blocks give 4096 bytes. The limit is 2^55 - 1 blocks: one more would multiply to 2^64 and
  // wrap to 0, so larger counts are held at the maximum value.
  const std::uint64_t bytes =
      blocks > kMaxBlocks ? std::numeric_limits<std::uint64_t>::max() : blocks * 512;
  return byte_count_cell(bytes, format, theme, separators);
}

StyledCell user_cell(const theme::Theme& theme, const ListingEnvironment& users,
                     std::optional<std::uint32_t> uid, UserFormat format) {
  const theme::ThemeStyles& s = theme.styles;
  if (!uid)
    return blank_cell(s.xx);
  // Chosen from the id before the lookup, so the current user stands out in numeric format too,
  // and even without a database record.
  const text::TextStyle style = *uid == users.real_uid() ? s.uu : s.un;
  const UserRecord* user = users.user(*uid);
  if (format == UserFormat::Name && user != nullptr)
    return name_cell(s, style, user->name);
  return digits_cell(style, *uid);
}

StyledCell group_cell(const theme::Theme& theme, const ListingEnvironment& users,
                      std::optional<std::uint32_t> gid, UserFormat format) {
  const theme::ThemeStyles& s = theme.styles;
  if (!gid)
    return blank_cell(s.xx);
  // Looked up even for numeric output, because the membership test below needs the record. The
  // null check has to come before that test, which dereferences it.
  const GroupRecord* group = users.group(*gid);
  if (group == nullptr)
    return digits_cell(s.gn, *gid);
  const text::TextStyle style =
      user_in_group(users.user(users.real_uid()), *gid, *group) ? s.gu : s.gn;
  if (format == UserFormat::Name)
    return name_cell(s, style, group->name);
  return digits_cell(style, *gid);
}

StyledCell links_cell(const theme::Theme& theme, std::uint32_t own_type, std::uint64_t links,
                      const NumberSeparators& separators) {
  const theme::ThemeStyles& s = theme.styles;
  // Only regular files are marked, since directories commonly have two or more links from their
  // own "." and their subdirectories.
  const text::TextStyle style = links >= 2 && is_kind(own_type, FileKind::Regular) ? s.lm : s.lc;
  return cell_from_string(style, group_digits(links, separators.thousands));
}

StyledCell inode_cell(const theme::Theme& theme, std::uint64_t inode) {
  return digits_cell(theme.styles.in, inode);
}

StyledCell security_context_cell(const theme::Theme& theme,
                                 std::optional<std::string_view> context) {
  const theme::ThemeStyles& s = theme.styles;
  // Only an absent context gives "?"; a present but empty one goes through the loop once as a
  // single empty field.
  if (!context)
    return cell_from_str(s.context_none, "?");
  // Styles for fields 0 to 2; every later field takes the range style. In "u:r:t:s0:c1" both "s0"
  // and "c1" are therefore styled as range, with the colon between them still shown.
  const text::TextStyle field_styles[] = {s.context_user, s.context_role, s.context_type};
  std::vector<text::StyledText> pieces;
  std::size_t field = 0;
  std::string_view rest = *context;
  for (;;) {
    const std::size_t colon = rest.find(':');
    const text::TextStyle style = field < 3 ? field_styles[field] : s.context_range;
    // Anyone who can label a file chooses these bytes: escaped like names.
    text::escape_name(std::string(rest.substr(0, colon)), pieces, style, s.cc);
    // Without a colon, substr has already taken the whole remainder, so the last field is written
    // before the loop ends.
    if (colon == std::string_view::npos)
      break;
    pieces.push_back(letter(s.context_colon, ":"));
    // The colon lies inside the view, so removing one character past its index stays in bounds.
    // After a trailing colon the view is empty, and the next pass writes an empty field and stops.
    rest.remove_prefix(colon + 1);
    ++field;
  }
  return cell_from_pieces(std::move(pieces));
}

StyledCell column_cell(const Table& table, const FileFacts& file, TableColumn column,
                       bool attribute_marker) {
  // The table's theme and environment are dereferenced unchecked, so both must be set before any
  // cell is made.
  const theme::Theme& theme = *table.theme;
  const ListingEnvironment& environment = *table.environment;
  using Kind = TableColumn::Kind;
  switch (column.kind) {
    case Kind::Permissions:
      return permissions_cell(theme, file.own_type, file.permissions, attribute_marker);
    case Kind::Size:
      return size_cell(theme, file.size, table.size_format, environment.separators());
    case Kind::Timestamp: {
      // Points into the caller's facts instead of copying the optional. A missing time is passed
      // on as it is, for render_time_cell to deal with.
      const std::optional<fs::FileTime>* time = &file.modified;
      switch (column.time) {
        case TimeType::Modified:
          break;
        case TimeType::Changed:
          time = &file.changed;
          break;
        case TimeType::Accessed:
          time = &file.accessed;
          break;
        case TimeType::Created:
          time = &file.created;
          break;
      }
      return render_time_cell(*time, theme.styles.da, table.time_format, environment.times());
    }
    case Kind::Blocksize:
      return blocksize_cell(theme, file.own_type, file.blocks, table.size_format,
                            environment.separators());
    case Kind::User:
      return user_cell(theme, environment, file.uid, table.user_format);
    case Kind::Group:
      return group_cell(theme, environment, file.gid, table.user_format);
    case Kind::Links:
      return links_cell(theme, file.own_type, file.links, environment.separators());
    case Kind::Inode:
      return inode_cell(theme, file.inode);
    case Kind::Git: {
      // The callback is unset when, for instance, DetailsWalk finds that no repository covers the
      // list. The query carries the directory lookup and name that ask_git_through may have filled
      // in, so one lookup can serve a whole directory's entries.
      if (table.git.status)
        return table.git.status(GitQuery{file.path, is_kind(file.own_type, FileKind::Directory),
                                         file.git_directory, file.name_in_directory});
      // Two one-column dashes, making "--".
      StyledCell cell = blank_cell(theme.styles.xx);
      append_cell(cell, blank_cell(theme.styles.xx));
      return cell;
    }
    case Kind::Repo:
    case Kind::RepoNoStatus: {
      // Both repository columns share one callback; this flag tells it whether the status is
      // wanted. Unlike the git column's query, theirs leaves out the directory lookup and the name
      // within it.
      const bool ask_status = column.kind == Kind::Repo;
      if (table.git.repository)
        return table.git.repository(
            GitQuery{file.path, is_kind(file.own_type, FileKind::Directory)}, ask_status);
      // What the column shows for a directory that is no repository.
      StyledCell cell = cell_from_str(text::TextStyle{}, "- ");
      // Completes "- -", three columns wide, in the default style rather than the theme's.
      append_cell(cell, cell_from_str(text::TextStyle{}, "-"));
      return cell;
    }
    case Kind::Octal:
      return octal_cell(theme, file.permissions);
    case Kind::SecurityContext:
      return security_context_cell(theme, file.security_context);
  }
  // Reached only if the column's kind matches no case above.
  return blank_cell(theme.styles.xx);
}

}  // namespace kiv::output
