// Building the theme: colour use, definitions in order, globs and the file colourer's kind.
#include "theme/theme.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/e2e.h"
#include "text/log_capture.h"

namespace kiv::theme {
namespace {

using text::ColourKind;
using text::TermColour;
using Kind = FileColourer::Kind;

// Builds whole themes from definition strings and checks the three results a caller can see: the
// slot styles, the colourer's kind and the style a glob gives a name. The helper here fills the
// options and defaults to Always, so the terminal argument has no effect unless a test passes
// another mode. Most expectations are differences from the default styles, so a slot changed by
// mistake fails as well. The last test captures the log to check what is reported for patterns
// that do not compile.
options::ThemeOptions colours(std::optional<std::string> ls, std::optional<std::string> zol,
                              options::UseColours use = options::UseColours::Always) {
  options::ThemeOptions theme_options;
  theme_options.use_colours = use;
  theme_options.definitions.ls = std::move(ls);
  theme_options.definitions.zol = std::move(zol);
  return theme_options;
}

TEST(BuildTheme, ColoursOffMeansEveryStylePlain) {
  struct Case {
    options::UseColours use;
    bool terminal;
    bool coloured;
  };
  // The terminal flag decides only for Automatic. Never stays plain on a terminal, and Always is
  // coloured without one.
  const Case cases[] = {
      {options::UseColours::Never, true, false},      {options::UseColours::Never, false, false},
      {options::UseColours::Automatic, false, false}, {options::UseColours::Automatic, true, true},
      {options::UseColours::Always, false, true},
  };
  for (const auto& c : cases) {
    // A bad glob in the definitions must not matter when they are not read.
    auto theme = build_theme(colours("[=31:di=33", "[=32", c.use), c.terminal);
    // In the coloured case both bad patterns are dropped, which leaves no globs and so
    // FileTypesOnly, while di=33 still takes effect.
    if (c.coloured) {
      EXPECT_EQ((TextStyle{.foreground = ColourKind::Yellow}), theme.styles.di);
      EXPECT_EQ(Kind::FileTypesOnly, theme.file_colourer.kind());
    } else {
      EXPECT_EQ(kPlainStyles, theme.styles);
      EXPECT_EQ(Kind::NoFileColours, theme.file_colourer.kind());
    }
  }
}

TEST(BuildTheme, DefinitionsInOrder) {
  const TextStyle bold_blue{.foreground = ColourKind::Blue, .bold = true};
  const TextStyle bold_red{.foreground = ColourKind::Red, .bold = true};
  const TextStyle red{.foreground = ColourKind::Red};
  const TextStyle green{.foreground = ColourKind::Green};
  const TextStyle yellow{.foreground = ColourKind::Yellow};
  const auto defaults = default_styles(false);
  // An absent style means that no glob matches the name; the file-type classes are not consulted
  // by this check.
  struct NameStyle {
    std::string name;
    std::optional<TextStyle> style;
  };
  struct Case {
    std::optional<std::string> ls;
    std::optional<std::string> zol;
    Kind kind;
    std::vector<NameStyle> globs;
    // Slot changes against the defaults.
    std::vector<std::pair<TextStyle ThemeStyles::*, TextStyle>> slots;
  };
  // Each row gives the two variables, the expected kind, names to try against the globs, and the
  // slots that differ from the defaults. The kind follows from two facts: whether any glob was
  // kept and whether "reset" was present. So "reset" alone gives NoFileColours, and
  // "reset:*.rs=32" gives GlobsOnly. "resets=1" is not that word but an ordinary pattern. In
  // "a=b=c:=31:di=" no entry has any effect, so not even di changes, whereas "di=0" does replace
  // the default with an empty style.
  const Case cases[] = {
      {std::nullopt, std::nullopt, Kind::FileTypesOnly, {{"x.tar", std::nullopt}}, {}},
      {"", "", Kind::FileTypesOnly, {}, {}},
      {"di=01;34:*.tar=01;31",
       std::nullopt,
       Kind::GlobsThenFileTypes,
       {{"x.tar", bold_red}, {"x.tar.gz", std::nullopt}, {".tar", bold_red}},
       {{&ThemeStyles::di, bold_blue}}},
      // "ur" is no LS_COLORS key: it is a pattern for files named "ur".
      {"ur=31", std::nullopt, Kind::GlobsThenFileTypes, {{"ur", red}, {"xur", std::nullopt}}, {}},
      {std::nullopt,
       "ur=31",
       Kind::FileTypesOnly,
       {{"ur", std::nullopt}},
       {{&ThemeStyles::ur, red}}},
      {std::nullopt, "reset", Kind::NoFileColours, {}, {}},
      {std::nullopt, "reset:*.rs=32", Kind::GlobsOnly, {{"main.rs", green}}, {}},
      {"*.rs=31", "reset:di=33", Kind::GlobsOnly, {{"main.rs", red}}, {{&ThemeStyles::di, yellow}}},
      {std::nullopt,
       "resets=1",
       Kind::GlobsThenFileTypes,
       {{"resets", TextStyle{.bold = true}}},
       {}},
      {"a=b=c:=31:di=", std::nullopt, Kind::FileTypesOnly, {}, {}},
      {"di=0", std::nullopt, Kind::FileTypesOnly, {}, {{&ThemeStyles::di, TextStyle{}}}},
      {std::nullopt,
       "sn=33",
       Kind::FileTypesOnly,
       {},
       {{&ThemeStyles::nb, yellow},
        {&ThemeStyles::nk, yellow},
        {&ThemeStyles::nm, yellow},
        {&ThemeStyles::ng, yellow},
        {&ThemeStyles::nh, yellow}}},
      {"*.rs=31:*.rs=32", std::nullopt, Kind::GlobsThenFileTypes, {{"a.rs", green}}, {}},
      {"*.rs=32:*.rs=31", std::nullopt, Kind::GlobsThenFileTypes, {{"a.rs", red}}, {}},
      {"*.rs=31", "*.rs=32", Kind::GlobsThenFileTypes, {{"a.rs", green}}, {}},
      {"*=31", "*.rs=32", Kind::GlobsThenFileTypes, {{"a.rs", green}, {"a.c", red}}, {}},
      // A later definition of a key replaces an earlier one, across the two variables.
      {"di=31:di=32", std::nullopt, Kind::FileTypesOnly, {}, {{&ThemeStyles::di, green}}},
      {"di=31", "di=33", Kind::FileTypesOnly, {}, {{&ThemeStyles::di, yellow}}},
      {"or=33",
       "bO=1",
       Kind::FileTypesOnly,
       {},
       {{&ThemeStyles::or_, yellow}, {&ThemeStyles::bO, TextStyle{.bold = true}}}},
      // A pattern that does not compile is skipped; the rest still applies.
      {"[=31:di=33",
       std::nullopt,
       Kind::FileTypesOnly,
       {{"[", std::nullopt}},
       {{&ThemeStyles::di, yellow}}},
      // Extended colours reach slots and globs alike.
      {"ex=38;5;208:*.log=48;2;1;2;3",
       std::nullopt,
       Kind::GlobsThenFileTypes,
       {{"a.log", TextStyle{.background = TermColour::rgb(1, 2, 3)}}},
       {{&ThemeStyles::ex, TextStyle{.foreground = TermColour::indexed(208)}}}},
  };
  for (const auto& c : cases) {
    // Names the failing row in the output; an absent variable is spelled out so that it differs
    // from an empty one.
    SCOPED_TRACE(c.ls.value_or("(no LS_COLORS)") + " / " + c.zol.value_or("(no ZOL_COLORS)"));
    // Standard output is given as no terminal, which has no influence here because the helper asks
    // for Always.
    auto theme = build_theme(colours(c.ls, c.zol), false);
    EXPECT_EQ(c.kind, theme.file_colourer.kind());
    for (const auto& glob : c.globs)
      EXPECT_EQ(glob.style, theme.file_colourer.glob_style(glob.name)) << glob.name;
    auto expected = defaults;
    // Starting from the defaults and comparing the whole struct also proves that a definition
    // touched no slot beyond those listed.
    for (const auto& [member, style] : c.slots)
      expected.*member = style;
    EXPECT_EQ(expected, theme.styles);
  }
}

// The indices mix decimal and binary prefixes: 8 folds to 0 and gives bold green, 10 folds to 2
// and gives red, and 4 falls in the largest class, purple.
TEST(BuildTheme, GradientScaleStylesSizesByMagnitude) {
  auto options = colours(std::nullopt, std::nullopt);
  options.colour_scale = options::ColourScale::Gradient;
  auto theme = build_theme(options, false);
  EXPECT_EQ((TextStyle{.foreground = ColourKind::Green}), size_number_style(theme, std::nullopt));
  EXPECT_EQ((TextStyle{.foreground = ColourKind::Green, .bold = true}),
            size_number_style(theme, 8));
  EXPECT_EQ((TextStyle{.foreground = ColourKind::Yellow}), size_unit_style(theme, 1));
  EXPECT_EQ((TextStyle{.foreground = ColourKind::Red}), size_number_style(theme, 10));
  EXPECT_EQ((TextStyle{.foreground = ColourKind::Purple}), size_unit_style(theme, 4));
  // Definitions still win over the scale's defaults.
  options.definitions.zol = "sb=34";
  // A theme does not follow later changes to its options, so it has to be built again for the new
  // definition to show. The unit for index 1 then turns from yellow to blue.
  theme = build_theme(options, false);
  EXPECT_EQ((TextStyle{.foreground = ColourKind::Blue}), size_unit_style(theme, 1));
}

TEST(BuildTheme, PatternsThatDoNotCompileAreLoggedAndSkipped) {
  // The expected reason comes from the glob compiler itself, so the test does not depend on the
  // wording of that message.
  const std::string reason = text::Glob::compile("[").error().text();
  Theme theme;
  // The theme is declared outside and assigned inside the captured call, so that it can be
  // inspected after the log has been taken.
  std::string log = log::captured_log(
      log::Level::Warn, [&] { theme = build_theme(colours("[=31:*.c=32", "di=33:[=34"), false); });
  const std::string line = log::visible_record(log::Level::Warn, "kiv::theme",
                                               "Couldn't parse glob pattern [: " + reason);
  // The same record is expected twice, since each variable contains the bad pattern once and
  // repeats are not merged.
  EXPECT_EQ(line + line, e2e::visible(log));
  // Of the three patterns only "*.c" compiles, so one glob remains.
  EXPECT_EQ(1u, theme.file_colourer.globs().size());
  // The di entry stands in the same string as a bad pattern and must still be applied.
  EXPECT_EQ((TextStyle{.foreground = ColourKind::Yellow}), theme.styles.di);

  // Nothing is logged below the warning level, and nothing when colours are off.
  EXPECT_EQ("", log::captured_log(log::Level::Error,
                                  [] { (void)build_theme(colours("[=31", ""), false); }));
  // Capturing at Trace shows that nothing is logged at all: with Never, build_theme returns before
  // it reads either definition.
  EXPECT_EQ("", log::captured_log(log::Level::Trace, [] {
              (void)build_theme(colours("[=31", "[=1", options::UseColours::Never), true);
            }));
}

}  // namespace
}  // namespace kiv::theme
