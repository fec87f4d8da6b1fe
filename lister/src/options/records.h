// The option records: everything the lister does differently because of its command line or
// environment, built once by the deduction and only read afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "text/glob.h"

namespace kiv::options {

/// How to descend into directories.
struct RecurseOptions {
  bool tree = false;                     ///< Descend as the tree view, not one list per directory.
  std::optional<std::size_t> max_depth;  ///< No limit when absent.
  bool operator==(const RecurseOptions&) const = default;
};

/// What to do with a directory named as an argument.
struct DirAction {
  enum Kind { AsFile, Recurse, List };
  Kind kind = List;
  RecurseOptions recurse;  ///< Meaningful for `Recurse` only.
  bool operator==(const DirAction&) const = default;
};

/// How names compare when sorting.
enum class NameCase {
  ABCabc,  ///< Case-sensitively.
  AaBbCc,  ///< Case-insensitively.
};

/// The field lists are sorted by.
struct SortKey {
  enum Kind {
    Unsorted,
    Name,
    Extension,
    Size,
    FileInode,
    ModifiedDate,
    AccessedDate,
    ChangedDate,
    CreatedDate,
    FileType,
    ModifiedAge,
    NameMixHidden,
  };
  Kind kind = Name;
  /// Meaningful for `Name`, `Extension` and `NameMixHidden` only (left at its default
  /// otherwise, so that equal keys compare equal).
  NameCase name_case = NameCase::AaBbCc;

  bool has_name_case() const { return kind == Name || kind == Extension || kind == NameMixHidden; }
  bool operator==(const SortKey&) const = default;
};

/// Which dot files to show.
enum class DotFilter {
  DotfilesAndDots,  ///< Dot files and the "." and ".." entries.
  Dotfiles,         ///< Dot files without "." and "..".
  JustFiles,        ///< No dot files.
};

/// Names to leave out.
struct IgnorePatterns {
  std::vector<text::Glob> patterns;  ///< In command-line order.
  bool operator==(const IgnorePatterns&) const = default;
};

/// Whether files that git ignores are hidden.
enum class GitIgnoreMode { CheckAndIgnore, Off };

/// Which files to show and in what order.
struct FileFilter {
  bool list_dirs_first = false;
  SortKey sort_field;
  bool reverse = false;
  bool only_dirs = false;
  DotFilter dot_filter = DotFilter::JustFiles;
  IgnorePatterns ignore_patterns;
  GitIgnoreMode git_ignore = GitIgnoreMode::Off;
  bool operator==(const FileFilter&) const = default;
};

/// The grid view's settings.
struct GridOptions {
  bool across = false;  ///< Fill rows first instead of columns.
  bool operator==(const GridOptions&) const = default;
};

enum class SizeFormat { DecimalBytes, BinaryBytes, JustBytes };
enum class TimeFormat { DefaultFormat, ISOFormat, LongISO, FullISO, Relative };
enum class UserFormat { Numeric, Name };

/// One time column per true field.
struct TimeTypes {
  bool modified = true;
  bool changed = false;
  bool accessed = false;
  bool created = false;
  bool operator==(const TimeTypes&) const = default;
};

/// The details table's columns.
struct Columns {
  TimeTypes time_types;
  bool inode = false;
  bool links = false;
  bool blocksize = false;
  bool group = false;
  bool git = false;
  bool subdir_git_repos = false;
  bool subdir_git_repos_no_stat = false;
  bool octal = false;
  bool security_context = false;
  bool permissions = true;
  bool filesize = true;
  bool user = true;
  bool operator==(const Columns&) const = default;
};

/// The long view's table.
struct TableOptions {
  SizeFormat size_format = SizeFormat::DecimalBytes;
  TimeFormat time_format = TimeFormat::DefaultFormat;
  UserFormat user_format = UserFormat::Name;
  Columns columns;
  bool operator==(const TableOptions&) const = default;
};

/// The long view and the tree view.
struct DetailsOptions {
  std::optional<TableOptions> table;  ///< Absent only for the tree view without the long flag.
  bool header = false;
  bool xattr = false;    ///< Extended-attribute rows under each file.
  bool secattr = false;  ///< From the context flag.
  bool mounts = false;   ///< Mount details after the names of mount points.
  bool operator==(const DetailsOptions&) const = default;
};

/// When the grid of tables is used.
struct RowThreshold {
  enum Kind { MinimumRows, AlwaysGrid };
  Kind kind = AlwaysGrid;
  std::size_t rows = 0;  ///< For `MinimumRows`: use the grid only with at least this many rows.
  bool operator==(const RowThreshold&) const = default;
};

/// The grid of long tables.
struct GridDetailsOptions {
  GridOptions grid;
  DetailsOptions details;
  RowThreshold row_threshold;
  bool operator==(const GridDetailsOptions&) const = default;
};

/// The lines view carries nothing.
struct LinesOptions {
  bool operator==(const LinesOptions&) const = default;
};

/// The view mode: `Grid`, `Details`, `GridDetails` or `Lines`, told apart by the type held.
using ViewMode = std::variant<GridOptions, DetailsOptions, GridDetailsOptions, LinesOptions>;

/// The console width.
struct WidthSetting {
  enum Kind { Set, Automatic };
  Kind kind = Automatic;
  std::size_t columns = 0;  ///< For `Set`.
  bool operator==(const WidthSetting&) const = default;
};

enum class Classify { JustFilenames, AddFileIndicators };

/// Icons before names.
struct ShowIcons {
  enum Kind { Off, On };
  Kind kind = Off;
  std::uint32_t spacing = 0;  ///< For `On`: spaces after the icon.
  bool operator==(const ShowIcons&) const = default;
};

enum class EmbedHyperlinks { Off, On };

/// How names are decorated.
struct FileStyleOptions {
  Classify classify = Classify::JustFilenames;
  ShowIcons show_icons;
  EmbedHyperlinks embed_hyperlinks = EmbedHyperlinks::Off;
  bool operator==(const FileStyleOptions&) const = default;
};

/// How the listing is shown.
struct View {
  ViewMode mode = GridOptions{};
  WidthSetting width;
  FileStyleOptions file_style;
  bool deref_links = false;  ///< A link's metadata is read from the file it points to.
  bool operator==(const View&) const = default;
};

enum class UseColours {
  Always,
  Automatic,  ///< Only when standard output is a terminal.
  Never,
};

enum class ColourScale {
  Fixed,
  Gradient,  ///< File sizes styled by magnitude.
};

/// The raw colour definitions from the environment; both absent when colours are never used.
struct Definitions {
  std::optional<std::string> ls;   ///< `LS_COLORS`.
  std::optional<std::string> zol;  ///< `ZOL_COLORS`.
  bool operator==(const Definitions&) const = default;
};

/// What the theme is built from.
struct ThemeOptions {
  UseColours use_colours = UseColours::Automatic;
  ColourScale colour_scale = ColourScale::Fixed;
  Definitions definitions;
  bool operator==(const ThemeOptions&) const = default;
};

/// The root of the tree.
struct ListingOptions {
  DirAction dir_action;
  FileFilter filter;
  View view;
  ThemeOptions theme;
  bool operator==(const ListingOptions&) const = default;
};

}  // namespace kiv::options
