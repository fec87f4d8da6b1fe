// LS_COLORS and ZOL_COLORS turned into the theme, and the theme's glob colours asked.
//
// Input: fields separated by NUL bytes: the value of LS_COLORS, then that of ZOL_COLORS
// (unset when the input has no second field), then file names.
//
// Expected: the theme is built whatever the definitions hold; the built-in file types are off
// exactly when ZOL_COLORS asks; each name gets the style of the last glob that matches it
// when the globs are tried one by one.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz.h"
#include "options/records.h"
#include "theme/colour_definitions.h"
#include "theme/theme.h"

namespace {

using kiv::text::TextStyle;
using kiv::theme::FileColourer;
using kiv::theme::GlobColour;

std::optional<TextStyle> style_in_order(const std::vector<GlobColour>& globs,
                                        std::string_view name) {
  for (auto glob = globs.rbegin(); glob != globs.rend(); ++glob) {
    if (glob->pattern.matches(name))
      return glob->style;
  }
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string_view> fields = fuzz::split(fuzz::as_text(data, size));
  kiv::options::ThemeOptions options{.use_colours = kiv::options::UseColours::Always};
  options.definitions.ls = std::string(fields[0]);
  if (fields.size() > 1)
    options.definitions.zol = std::string(fields[1]);
  const kiv::theme::Theme theme = kiv::theme::build_theme(options, false);

  const FileColourer& colourer = theme.file_colourer;
  const bool types_off =
      options.definitions.zol && kiv::theme::turns_file_types_off(*options.definitions.zol);
  using Kind = FileColourer::Kind;
  const Kind expected = colourer.globs().empty()
                            ? (types_off ? Kind::NoFileColours : Kind::FileTypesOnly)
                            : (types_off ? Kind::GlobsOnly : Kind::GlobsThenFileTypes);
  FUZZ_CHECK(colourer.kind() == expected);

  for (std::size_t i = 2; i < fields.size(); ++i) {
    FUZZ_CHECK(colourer.glob_style(fields[i]) == style_in_order(colourer.globs(), fields[i]),
               fuzz::printable(fields[i]));
  }
  return 0;
}
