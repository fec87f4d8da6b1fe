// Deduction of the colour settings.
#include "options/theme_options.h"

#include "options/lookup.h"
#include "text/utf8.h"

namespace kiv::options {

// Settles when to colour, then the size scale, then the raw colour definitions. The order matters,
// because the definitions are read only once the environment and the flag have decided the colour
// mode.
Result<ThemeOptions, OptionError> deduce_theme_options(const FlagMatches& matches,
                                                       const Environment& env) {
  ThemeOptions theme;
  // Only a starting point: a colour flag below replaces it, so "always" wins over NO_COLOR.
  theme.use_colours = env.get("NO_COLOR") ? UseColours::Never : UseColours::Automatic;

  KIV_TRY(const auto colour, get_flag_value_where(matches, {flag::COLOR, flag::COLOUR}));
  if (colour) {
    const std::string_view value = *colour;
    if (value == "always")
      theme.use_colours = UseColours::Always;
    else if (value == "auto" || value == "automatic")
      theme.use_colours = UseColours::Automatic;
    else if (value == "never")
      theme.use_colours = UseColours::Never;
    else
      return fail(OptionError{BadValue{&flag::COLOR, std::string(value)}});
  }

  KIV_TRY(const bool gradient, has_flag_where(matches, {flag::COLOR_SCALE, flag::COLOUR_SCALE}));
  theme.colour_scale = gradient ? ColourScale::Gradient : ColourScale::Fixed;

  // Tests the final mode, so NO_COLOR together with "always" still loads both definitions, while
  // "never" leaves them absent.
  if (theme.use_colours != UseColours::Never) {
    if (const auto ls = env.get("LS_COLORS"))
      theme.definitions.ls = utf8::to_lossy(*ls);
    if (const auto zol = env.get("ZOL_COLORS"))
      theme.definitions.zol = utf8::to_lossy(*zol);
  }
  return theme;
}

}  // namespace kiv::options
