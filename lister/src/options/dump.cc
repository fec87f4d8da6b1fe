// The structural form of the option records.
#include "options/dump.h"

#include <initializer_list>
#include <utility>

#include "text/quote.h"

namespace kiv::options {

namespace {

// Each dump function renders a value whose first line continues the line it is placed on
// and whose further lines are indented for `level`.
using Field = std::pair<std::string_view, std::string>;

// Renders a ListingOptions as nested text, descending from dump_options at level 0 to the single
// values. Two builders give the text its shape, `record` for named fields in braces and
// `with_data` for a variant with its payload in parentheses; the other functions choose names and
// pass levels down. The arguments are finished strings, so inner values are rendered before the
// text around them. Each value must therefore be told the level of the line it will stand on,
// because its closing bracket is indented by that level.
std::string indent(int level) {
  return std::string(static_cast<std::size_t>(level) * 4, ' ');
}

// Fields come out in the order of the list, one level deeper than the closing brace, so a field
// value that spans lines has to be rendered with `level + 1`. At level 0, a field "across" with
// "true" gives "Options {", then "across: true," after four spaces, then "}" at the margin.
std::string record(std::string_view name, int level, std::initializer_list<Field> fields) {
  std::string out = std::string(name) + " {\n";
  for (const Field& field : fields)
    out += indent(level + 1) + std::string(field.first) + ": " + field.second + ",\n";
  return out + indent(level) + "}";
}

// The payload gets a line of its own at `level + 1`, so it must have been rendered for that level.
// With "Set", level 2 and "80", the 80 stands after 12 spaces and the closing parenthesis after 8.
std::string with_data(std::string_view name, int level, const std::string& data) {
  return std::string(name) + "(\n" + indent(level + 1) + data + ",\n" + indent(level) + ")";
}

std::string boolean(bool value) {
  return value ? "true" : "false";
}

// `dump` is called only when there is a value, with the level of the payload line. A present zero
// stays distinct from an absent value: a depth of 0 prints as Some with 0 inside, no depth as
// None. Any function taking the value and a level fits, which is why `count` and `text` accept a
// level they ignore.
template <typename Count, typename Dump>
std::string optional(const std::optional<Count>& value, int level, Dump dump) {
  return value ? with_data("Some", level, dump(*value, level + 1)) : "None";
}

std::string count(std::size_t value, int) {
  return std::to_string(value);
}

std::string text(const std::string& value, int) {
  return quote_str(value);
}

std::string name_case(NameCase value) {
  return value == NameCase::ABCabc ? "ABCabc" : "AaBbCc";
}

std::string sort_key(const SortKey& key, int level) {
  // Indexed directly by the kind, so the order here must match the numeric order of the SortKey
  // kinds, and a new kind needs its name at the same position. SortKey::Size, for example, has to
  // be 3 to select "Size".
  static constexpr std::string_view NAMES[] = {
      "Unsorted",     "Name",        "Extension",   "Size",     "FileInode",   "ModifiedDate",
      "AccessedDate", "ChangedDate", "CreatedDate", "FileType", "ModifiedAge", "NameMixHidden"};
  const std::string_view name = NAMES[key.kind];
  return key.has_name_case() ? with_data(name, level, name_case(key.name_case)) : std::string(name);
}

std::string dir_action(const DirAction& action, int level) {
  switch (action.kind) {
    case DirAction::AsFile:
      return "AsFile";
    case DirAction::List:
      return "List";
    case DirAction::Recurse:
      // The payload case leaves the switch and is rendered below, which also gives the function a
      // return after the switch. Without a default label, compilers can warn when a new kind is
      // not handled.
      break;
  }
  // Three depths are in play. For level 1, RecurseOptions stands at level 2 and its fields at
  // level 3, so the optional depth is rendered with `inner + 1` and its number lands at level 4,
  // after 16 spaces.
  const int inner = level + 1;
  return with_data("Recurse", level,
                   record("RecurseOptions", inner,
                          {{"tree", boolean(action.recurse.tree)},
                           {"max_depth", optional(action.recurse.max_depth, inner + 1, count)}}));
}

std::string dot_filter(DotFilter value) {
  switch (value) {
    case DotFilter::DotfilesAndDots:
      return "DotfilesAndDots";
    case DotFilter::Dotfiles:
      return "Dotfiles";
    case DotFilter::JustFiles:
      break;
  }
  return "JustFiles";
}

// Neither builder writes square brackets, so the list is put together by hand. It is the value of
// a field at `level + 1`, which is where its closing bracket goes, and the globs stand one level
// deeper. An empty list stays on one line as "[]".
std::string ignore_patterns(const IgnorePatterns& value, int level) {
  std::string list;
  if (value.patterns.empty()) {
    list = "[]";
  } else {
    list = "[\n";
    for (const text::Glob& glob : value.patterns)
      list += indent(level + 2) +
              record("Glob", level + 2, {{"pattern", quote_str(glob.pattern())}}) + ",\n";
    list += indent(level + 1) + "]";
  }
  return record("IgnorePatterns", level, {{"patterns", std::move(list)}});
}

std::string filter(const FileFilter& value, int level) {
  const int inner = level + 1;
  return record(
      "FileFilter", level,
      {{"list_dirs_first", boolean(value.list_dirs_first)},
       {"sort_field", sort_key(value.sort_field, inner)},
       {"reverse", boolean(value.reverse)},
       {"only_dirs", boolean(value.only_dirs)},
       {"dot_filter", dot_filter(value.dot_filter)},
       {"ignore_patterns", ignore_patterns(value.ignore_patterns, inner)},
       {"git_ignore", value.git_ignore == GitIgnoreMode::Off ? "Off" : "CheckAndIgnore"}});
}

// Several records print under the bare name "Options"; the field or variant around them tells them
// apart.
std::string grid(const GridOptions& value, int level) {
  return record("Options", level, {{"across", boolean(value.across)}});
}

std::string size_format(SizeFormat value) {
  switch (value) {
    case SizeFormat::BinaryBytes:
      return "BinaryBytes";
    case SizeFormat::JustBytes:
      return "JustBytes";
    case SizeFormat::DecimalBytes:
      break;
  }
  return "DecimalBytes";
}

std::string time_format(TimeFormat value) {
  switch (value) {
    case TimeFormat::ISOFormat:
      return "ISOFormat";
    case TimeFormat::LongISO:
      return "LongISO";
    case TimeFormat::FullISO:
      return "FullISO";
    case TimeFormat::Relative:
      return "Relative";
    case TimeFormat::DefaultFormat:
      break;
  }
  return "DefaultFormat";
}

// The order of this list is the printed order and is independent of the member order in Columns; a
// new column shows up in the dump only once it is added here.
std::string columns(const Columns& value, int level) {
  const TimeTypes& times = value.time_types;
  return record("Columns", level,
                {{"time_types", record("TimeTypes", level + 1,
                                       {{"modified", boolean(times.modified)},
                                        {"changed", boolean(times.changed)},
                                        {"accessed", boolean(times.accessed)},
                                        {"created", boolean(times.created)}})},
                 {"inode", boolean(value.inode)},
                 {"links", boolean(value.links)},
                 {"blocksize", boolean(value.blocksize)},
                 {"group", boolean(value.group)},
                 {"git", boolean(value.git)},
                 {"subdir_git_repos", boolean(value.subdir_git_repos)},
                 {"subdir_git_repos_no_stat", boolean(value.subdir_git_repos_no_stat)},
                 {"octal", boolean(value.octal)},
                 {"security_context", boolean(value.security_context)},
                 {"permissions", boolean(value.permissions)},
                 {"filesize", boolean(value.filesize)},
                 {"user", boolean(value.user)}});
}

std::string table(const TableOptions& value, int level) {
  return record("Options", level,
                {{"size_format", size_format(value.size_format)},
                 {"time_format", time_format(value.time_format)},
                 {"user_format", value.user_format == UserFormat::Numeric ? "Numeric" : "Name"},
                 {"columns", columns(value.columns, level + 1)}});
}

// Passing the function `table` to `optional` prints a missing table as None, which is the case for
// the record that tree_details_options builds.
std::string details(const DetailsOptions& value, int level) {
  return record("Options", level,
                {{"table", optional(value.table, level + 1, table)},
                 {"header", boolean(value.header)},
                 {"xattr", boolean(value.xattr)},
                 {"secattr", boolean(value.secattr)},
                 {"mounts", boolean(value.mounts)}});
}

std::string row_threshold(const RowThreshold& value, int level) {
  if (value.kind == RowThreshold::AlwaysGrid)
    return "AlwaysGrid";
  return with_data("MinimumRows", level, count(value.rows, level + 1));
}

std::string view_mode(const ViewMode& mode, int level) {
  const int inner = level + 1;
  if (const auto* g = std::get_if<GridOptions>(&mode))
    return with_data("Grid", level, grid(*g, inner));
  if (const auto* d = std::get_if<DetailsOptions>(&mode))
    return with_data("Details", level, details(*d, inner));
  if (const auto* gd = std::get_if<GridDetailsOptions>(&mode)) {
    return with_data("GridDetails", level,
                     record("Options", inner,
                            {{"grid", grid(gd->grid, inner + 1)},
                             {"details", details(gd->details, inner + 1)},
                             {"row_threshold", row_threshold(gd->row_threshold, inner + 1)}}));
  }
  // Reached by whatever the three tests above did not match, so a new alternative of ViewMode
  // would print as "Lines" until it gets its own branch.
  return "Lines";
}

std::string width(const WidthSetting& value, int level) {
  if (value.kind == WidthSetting::Automatic)
    return "Automatic";
  return with_data("Set", level, count(value.columns, level + 1));
}

std::string file_style(const FileStyleOptions& value, int level) {
  // Rendered for `level + 1` because it becomes a field value of the record below. The 0 passed to
  // `count` has no effect, since a number fits on one line.
  const std::string icons = value.show_icons.kind == ShowIcons::Off
                                ? std::string("Off")
                                : with_data("On", level + 1, count(value.show_icons.spacing, 0));
  return record(
      "Options", level,
      {{"classify",
        value.classify == Classify::JustFilenames ? "JustFilenames" : "AddFileIndicators"},
       {"show_icons", icons},
       {"embed_hyperlinks", value.embed_hyperlinks == EmbedHyperlinks::Off ? "Off" : "On"}});
}

std::string view(const View& value, int level) {
  const int inner = level + 1;
  return record("View", level,
                {{"mode", view_mode(value.mode, inner)},
                 {"width", width(value.width, inner)},
                 {"file_style", file_style(value.file_style, inner)},
                 {"deref_links", boolean(value.deref_links)}});
}

std::string use_colours(UseColours value) {
  switch (value) {
    case UseColours::Always:
      return "Always";
    case UseColours::Never:
      return "Never";
    case UseColours::Automatic:
      break;
  }
  return "Automatic";
}

std::string theme(const ThemeOptions& value, int level) {
  const int inner = level + 1;
  // The definitions are optional texts two records down, hence `inner + 1`. A text that is set
  // appears quoted inside Some.
  return record(
      "Options", level,
      {{"use_colours", use_colours(value.use_colours)},
       {"colour_scale", value.colour_scale == ColourScale::Fixed ? "Fixed" : "Gradient"},
       {"definitions", record("Definitions", inner,
                              {{"ls", optional(value.definitions.ls, inner + 1, text)},
                               {"zol", optional(value.definitions.zol, inner + 1, text)}})}});
}

}  // namespace

// The fields of the outermost record stand at level 1, so the four parts are rendered for that
// level. The result does not end in a newline.
std::string dump_options(const ListingOptions& options) {
  return record("Options", 0,
                {{"dir_action", dir_action(options.dir_action, 1)},
                 {"filter", filter(options.filter, 1)},
                 {"view", view(options.view, 1)},
                 {"theme", theme(options.theme, 1)}});
}

}  // namespace kiv::options
