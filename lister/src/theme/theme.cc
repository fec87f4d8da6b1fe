// Building the theme from the colour settings and definitions.
#include "theme/theme.h"

#include <utility>

#include "fs/file.h"
#include "text/escape.h"
#include "text/logger.h"
#include "theme/colour_definitions.h"
#include "theme/file_types.h"

namespace kiv::theme {
namespace {

// Turns the colour options into a finished Theme and answers, file by file, which style a name or
// type gets. Building first decides whether colours are on, then applies the LS_COLORS definitions
// and after them the ZOL_COLORS ones to the default styles. A key that names no slot becomes a
// glob, appended in the order read. The collected globs move into a FileColourer, which builds one
// matcher over them and maps its answer back to a style.
void add_glob_colour(std::vector<GlobColour>& globs, std::string_view pattern, TextStyle style) {
  auto compiled = text::Glob::compile(pattern);
  if (!compiled) {
    // Warned about and skipped: a definition is never an error for the user.
    log::warn("kiv::theme", "Couldn't parse glob pattern {}: {}", text::escaped_text(pattern),
              compiled.error().text());
    return;
  }
  globs.push_back({std::move(compiled).value(), style});
}

// The pointers keep the order of the globs, so a position reported by the matcher is also an index
// into that vector. Without globs there is no matcher, and glob_style returns early on the null
// pointer.
std::shared_ptr<const GlobMatcher> matcher_for(const std::vector<GlobColour>& globs) {
  if (globs.empty())
    return nullptr;
  std::vector<const text::Glob*> patterns;
  patterns.reserve(globs.size());
  for (const GlobColour& glob : globs)
    patterns.push_back(&glob.pattern);
  return std::make_shared<const GlobMatcher>(patterns);
}

}  // namespace

// Members are initialised in declaration order, so the matcher is built from the stored globs_ and
// not from the parameter, which has been moved from by then. Declaring matcher_ before globs_
// would break this.
FileColourer::FileColourer(Kind kind, std::vector<GlobColour> globs)
    : kind_(kind), globs_(std::move(globs)), matcher_(matcher_for(globs_)) {}

std::optional<TextStyle> FileColourer::glob_style(std::string_view name) const {
  if (!matcher_)
    return std::nullopt;
  if (const std::optional<std::size_t> last = matcher_->last_match(name))
    return globs_[*last].style;
  return std::nullopt;
}

std::optional<TextStyle> FileColourer::colour_file(const fs::FileEntry& file) const {
  switch (kind_) {
    case Kind::GlobsThenFileTypes:
      if (auto style = glob_style(file.name()))
        return style;
      return file_type_style(file);
    case Kind::GlobsOnly:
      return glob_style(file.name());
    case Kind::FileTypesOnly:
      return file_type_style(file);
    case Kind::NoFileColours:
      return std::nullopt;
  }
  return std::nullopt;
}

bool colours_in_use(options::UseColours use_colours, bool stdout_is_terminal) {
  switch (use_colours) {
    case options::UseColours::Always:
      return true;
    case options::UseColours::Never:
      return false;
    case options::UseColours::Automatic:
      return stdout_is_terminal;
  }
  return false;
}

Theme build_theme(const options::ThemeOptions& options, bool stdout_is_terminal) {
  // Returning here leaves the definitions unread, so a bad pattern gives no warning when colours
  // are off.
  if (!colours_in_use(options.use_colours, stdout_is_terminal))
    return Theme{FileColourer(), kPlainStyles, false};

  Theme theme{FileColourer(),
              default_styles(options.colour_scale == options::ColourScale::Gradient)};
  bool use_file_types = true;
  std::vector<GlobColour> globs;

  if (const auto& ls = options.definitions.ls) {
    for_each_definition(*ls, [&](std::string_view key, std::string_view value) {
      if (!apply_ls_key(theme.styles, key, value))
        add_glob_colour(globs, key, parse_colour_codes(value));
    });
  }
  if (const auto& zol = options.definitions.zol) {
    // Only this variable can turn the built-in file types off. Globs from either variable stay in
    // force.
    if (turns_file_types_off(*zol))
      use_file_types = false;
    for_each_definition(*zol, [&](std::string_view key, std::string_view value) {
      // The second lookup runs only if the first refuses the key, and a glob is added only if both
      // do. Being appended after the LS_COLORS globs, it wins when both match a name.
      if (!apply_ls_key(theme.styles, key, value) && !apply_zol_key(theme.styles, key, value))
        add_glob_colour(globs, key, parse_colour_codes(value));
    });
  }

  using Kind = FileColourer::Kind;
  // The kind must be settled before the globs are moved away. Skipped patterns do not count: with
  // "[=31" alone the list is empty and the kind is FileTypesOnly.
  Kind kind = globs.empty() ? (use_file_types ? Kind::FileTypesOnly : Kind::NoFileColours)
                            : (use_file_types ? Kind::GlobsThenFileTypes : Kind::GlobsOnly);
  theme.file_colourer = FileColourer(kind, std::move(globs));
  return theme;
}

}  // namespace kiv::theme
