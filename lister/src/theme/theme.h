// The theme: every style the lister writes, built once from the theme options and then only
// read, so any thread may read it.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "options/records.h"
#include "text/glob.h"
#include "text/style.h"
#include "theme/glob_matcher.h"
#include "theme/styles.h"

namespace kiv::fs {
class FileEntry;
}

namespace kiv::theme {

/// A colour definition keyed by a file-name pattern.
struct GlobColour {
  text::Glob pattern;
  TextStyle style;
};

/// Picks a style for regular, non-executable files: from the user's globs (the last defined
/// matching one wins) and the built-in file-type classes.
class FileColourer {
 public:
  enum class Kind {
    GlobsThenFileTypes,  ///< a matching glob, else the file's type class
    GlobsOnly,           ///< a matching glob, else nothing
    FileTypesOnly,       ///< the file's type class
    NoFileColours,       ///< never a style
  };

  /// `NoFileColours`.
  FileColourer() = default;
  /// Compiles the globs into one matcher, once.
  FileColourer(Kind kind, std::vector<GlobColour> globs);

  Kind kind() const { return kind_; }
  const std::vector<GlobColour>& globs() const { return globs_; }

  /// The style of the last-defined glob matching `name` (a file name, not a path).
  std::optional<TextStyle> glob_style(std::string_view name) const;

  /// The style for `file` by this colourer's kind.
  std::optional<TextStyle> colour_file(const fs::FileEntry& file) const;

 private:
  Kind kind_ = Kind::NoFileColours;
  std::vector<GlobColour> globs_;
  // Shared by copies of the colourer: it is never changed once built.
  std::shared_ptr<const GlobMatcher> matcher_;
};

/// Every style of the lister.
struct Theme {
  FileColourer file_colourer;
  ThemeStyles styles;
  /// False when colours are off: then even the styles that do not come from the theme (the
  /// repository column's) are plain.
  bool colours = true;
};

/// Builds the theme: without colours (`Never`, or `Automatic` while standard output is not a
/// terminal) every style is plain, there are no file colours and the definitions are not
/// read. With colours: the defaults of the colour scale, then LS_COLORS, then ZOL_COLORS
/// (later entries winning); a pattern that does not compile is logged as a warning and
/// skipped.
Theme build_theme(const options::ThemeOptions& options, bool stdout_is_terminal);

/// Whether `build_theme` uses colours for these options.
bool colours_in_use(options::UseColours use_colours, bool stdout_is_terminal);

/// The size number and unit styles of the theme (see `theme::size_number_style`).
inline TextStyle size_number_style(const Theme& theme, std::optional<unsigned> prefix) {
  return size_number_style(theme.styles, prefix);
}
inline TextStyle size_unit_style(const Theme& theme, std::optional<unsigned> prefix) {
  return size_unit_style(theme.styles, prefix);
}

}  // namespace kiv::theme
