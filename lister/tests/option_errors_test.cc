// Every option error as the user sees it: its text, its hint line, status 3, nothing listed.
#include <gtest/gtest.h>

#include "kiv_cli.h"

namespace {

using kiv_test::option_error;
using kiv_test::run_kiv;

// One row is fed to expect_errors: args and env go to run_kiv, text and hint to option_error. Rows
// are filled by position, so the order of the fields matters.
struct ErrorCase {
  std::vector<std::string> args;
  std::vector<std::string> env;
  std::string text;
  // A row that stops after text passes nullopt here. The view owns nothing, so it must point at
  // storage that outlives the row, as the constexpr hints below do.
  std::optional<std::string_view> hint = std::nullopt;
};

// Every row runs even after one fails, because EXPECT_TRUE doesn't end the function. Failures all
// carry this helper's line rather than the row's, so the printed args and env are what identify
// the case.
void expect_errors(const std::vector<ErrorCase>& cases) {
  for (const ErrorCase& c : cases) {
    EXPECT_TRUE(e2e::Matches(run_kiv(c.args, c.env), option_error(c.text, c.hint)))
        << ::testing::PrintToString(c.args) << " " << ::testing::PrintToString(c.env);
  }
}

// Passed as a row's env to turn strict mode on. Rows with {} in that place run without the
// variable.
const std::vector<std::string> STRICT = {"ZOL_STRICT=1"};
// Expected after a bare -t, but not after a bare --time.
constexpr std::string_view NEWEST_HINT =
    "To sort newest files last, try \"--sort newest\", or just \"-snew\"";
// Expected for the value "r" in either spelling, -tr or --time=r. The value "rr" gets the choices
// and no hint.
constexpr std::string_view OLDEST_HINT =
    "To sort oldest files last, try \"--sort oldest\", or just \"-sold\"";
// A std::string rather than a view, so that the rows can append it to a literal with +.
const std::string TIME_CHOICES = "(choices: modified, changed, accessed, created)";

// The flag at fault is named even inside a cluster: -al=yes blames -l, and -lk followed by -q
// stops at -k. An empty value after = makes the whole argument unknown, so --sort= is quoted
// complete. Bytes that aren't valid UTF-8 differ by form: in a short flag, byte C3 is shown as the
// character U+00C3 (C3 83 in UTF-8), while in a long flag, FF becomes the replacement character
// U+FFFD (EF BF BD).
TEST(OptionErrors, ScannerErrors) {
  expect_errors({
      {{"-t"}, {}, "Flag -t needs a value " + TIME_CHOICES, NEWEST_HINT},
      {{"-l", "-t"}, {}, "Flag -t needs a value " + TIME_CHOICES, NEWEST_HINT},
      {{"--time"}, {}, "Flag --time needs a value " + TIME_CHOICES},
      {{"-lw"}, {}, "Flag -w needs a value"},
      {{"--width"}, {}, "Flag --width needs a value"},
      {{"-wl=80"}, {}, "Flag -w needs a value"},
      {{"--long=yes"}, {}, "Flag --long cannot take a value"},
      {{"-l=yes"}, {}, "Flag -l cannot take a value"},
      {{"-al=yes"}, {}, "Flag -l cannot take a value"},
      {{"-k"}, {}, "Unknown argument -k"},
      {{"-lk", "-q"}, {}, "Unknown argument -k"},
      {{"-\xc3"}, {}, "Unknown argument -\xc3\x83"},
      {{"--bogus", "-k"}, {}, "Unknown argument --bogus"},
      {{"--sort="}, {}, "Unknown argument --sort="},
      {{"--width="}, {}, "Unknown argument --width="},
      {{"--=x"}, {}, "Unknown argument --=x"},
      {{"--\xff"}, {}, "Unknown argument --\xef\xbf\xbd"},
  });
}

TEST(OptionErrors, UnknownFlagsCannotReachTheTerminalRaw) {
  expect_errors({
      {{"-\x1b"}, {}, "Unknown argument -\\u{1b}"},
      {{"-\x9b"}, {}, "Unknown argument -\\u{9b}"},  // a lone 8-bit CSI byte
      {{"--x\x1b[2J\a"}, {}, "Unknown argument --x\\u{1b}[2J\\u{7}"},
      {{"--a\tb\nc\rd\x7f"}, {}, "Unknown argument --a\\tb\\nc\\rd\\u{7f}"},
      {{"--\xc2\x9b"
        "31m"},
       {},
       "Unknown argument --\\u{9b}31m"},
  });
}

// The argument after -t is taken as its value even when it starts with a dash, so -x is reported
// as a bad setting and not as a flag. Values are case-sensitive: name and Name are both choices,
// NAME is neither. The message uses the option's main name whatever the source, so --colour is
// reported as --color and the TIME_STYLE variable as --time-style.
TEST(OptionErrors, BadValuesAndTheirHint) {
  expect_errors({
      {{"-l", "-tr"}, {}, "Option --time (-t) has no \"r\" setting " + TIME_CHOICES, OLDEST_HINT},
      {{"-l", "--time=r"},
       {},
       "Option --time (-t) has no \"r\" setting " + TIME_CHOICES,
       OLDEST_HINT},
      {{"-l", "-t", "rr"}, {}, "Option --time (-t) has no \"rr\" setting " + TIME_CHOICES},
      {{"-l", "-t", "-x"}, {}, "Option --time (-t) has no \"-x\" setting " + TIME_CHOICES},
      {{"-s", "NAME"},
       {},
       "Option --sort (-s) has no \"NAME\" setting (choices: name, Name, size, extension, "
       "Extension, modified, changed, accessed, created, inode, type, none)"},
      {{"--colour=yes"},
       {},
       "Option --color has no \"yes\" setting (choices: always, auto, never)"},
      {{"-l", "--time-style", "iso8601"},
       {},
       "Option --time-style has no \"iso8601\" setting (choices: default, long-iso, full-iso, "
       "iso, relative)"},
      {{"-l"},
       {"TIME_STYLE=bogus"},
       "Option --time-style has no \"bogus\" setting (choices: default, long-iso, full-iso, iso, "
       "relative)"},
      // A raw argument is quoted with escapes, its apostrophes too, and bad bytes as \x.
      {{"--color", "a\"b\\c'\t\x1b\xff\xc3"},
       {},
       "Option --color has no \"a\\\"b\\\\c\\'\\t\\u{1b}\\xFF\\xC3\" setting (choices: always, "
       "auto, never)"},
  });
}

// Two spellings of one option are a conflict, while the same spelling again was "given twice". The
// last row has no STRICT on purpose: that error doesn't depend on strict mode.
TEST(OptionErrors, StrictRepeatsConflictsAndUselessFlags) {
  expect_errors({
      {{"-l", "-l"}, STRICT, "Flag -l was given twice"},
      {{"-l", "--long"}, STRICT, "Flag -l conflicts with flag --long"},
      {{"-R", "-d"}, STRICT, "Option --recurse (-R) conflicts with option --list-dirs (-d)"},
      {{"-lx"}, STRICT, "Option --across (-x) is useless given option --long (-l)"},
      {{"-b"}, STRICT, "Option --binary (-b) is useless without option --long (-l)"},
      {{"-L", "2"},
       STRICT,
       "Option --level (-L) is useless without options --recurse (-R) or --tree (-T)"},
      {{"-aa", "-T"}, {}, "Option --tree is useless given --all --all"},
  });
}

// The value 18446744073709551616 is 2^64, one more than an unsigned 64-bit integer can hold, so it
// is too large rather than malformed. An empty argument after --width reaches the number parser,
// unlike --width= in ScannerErrors, which is an unknown argument. A lone + has no digits and is
// invalid.
TEST(OptionErrors, NumbersFromFlags) {
  const std::string width = "not valid for option --width (-w): ";
  const std::string level = "not valid for option --level (-L): ";
  expect_errors({
      {{"--width", "-5"}, {}, "Value \"-5\" " + width + "invalid digit found in string"},
      {{"--width", ""}, {}, "Value \"\" " + width + "cannot parse integer from empty string"},
      {{"-w+"}, {}, "Value \"+\" " + width + "invalid digit found in string"},
      {{"-w", "18446744073709551616"},
       {},
       "Value \"18446744073709551616\" " + width + "number too large to fit in target type"},
      {{"-w", "8\xff"}, {}, "Value \"8\xef\xbf\xbd\" " + width + "invalid digit found in string"},
      {{"-R", "-L", "x"}, {}, "Value \"x\" " + level + "invalid digit found in string"},
      {{"-T", "--level=1.5"}, {}, "Value \"1.5\" " + level + "invalid digit found in string"},
  });
}

TEST(OptionErrors, NumbersFromVariables) {
  // Builds the middle of the message for one variable. The view is copied into a std::string so
  // that + can join it to the literals.
  const auto source = [](std::string_view name) {
    return "not valid for environment variable " + std::string(name) + ": ";
  };
  // The spacing rows straddle two limits: 4294967296 is 2^32 and doesn't fit the type, while
  // 4294967295 fits and is stopped by the bound of 256. A leading plus sign is accepted before
  // digits and kept in the quote, so +257 also fails on the bound. Spaces aren't trimmed, and a
  // variable set to nothing is an error, not the same as unset. The apostrophe stays plain here,
  // unlike in the --color row of BadValuesAndTheirHint.
  expect_errors({
      {{},
       {"COLUMNS="},
       "Value \"\" " + source("COLUMNS") + "cannot parse integer from empty string"},
      {{}, {"COLUMNS=80 "}, "Value \"80 \" " + source("COLUMNS") + "invalid digit found in string"},
      {{},
       {"COLUMNS=8'\t"},
       "Value \"8'\\t\" " + source("COLUMNS") + "invalid digit found in string"},
      {{},
       {"COLUMNS=99999999999999999999"},
       "Value \"99999999999999999999\" " + source("COLUMNS") +
           "number too large to fit in target type"},
      {{"-lG"},
       {"ZOL_GRID_ROWS=abc"},
       "Value \"abc\" " + source("ZOL_GRID_ROWS") + "invalid digit found in string"},
      {{"-l", "--grid"},
       {"ZOL_GRID_ROWS="},
       "Value \"\" " + source("ZOL_GRID_ROWS") + "cannot parse integer from empty string"},
      {{"--icons"},
       {"ZOL_ICON_SPACING=x"},
       "Value \"x\" " + source("ZOL_ICON_SPACING") + "invalid digit found in string"},
      {{"--icons"},
       {"ZOL_ICON_SPACING=4294967296"},
       "Value \"4294967296\" " + source("ZOL_ICON_SPACING") +
           "number too large to fit in target type"},
      // Past the bound, well before the type's limit: four gigabytes of spaces per name.
      {{"--icons"},
       {"ZOL_ICON_SPACING=4294967295"},
       "Value \"4294967295\" " + source("ZOL_ICON_SPACING") + "number too large (at most 256)"},
      {{"--icons"},
       {"ZOL_ICON_SPACING=+257"},
       "Value \"+257\" " + source("ZOL_ICON_SPACING") + "number too large (at most 256)"},
  });
}

TEST(OptionErrors, Globs) {
  const std::string prefix = "Failed to parse glob pattern: Pattern syntax error near position ";
  // Positions count from 0 within one piece between bars, not within the whole argument. In
  // *.o|a[z-a] the failing piece is a[z-a], where z is at 2; counted over the whole text it would
  // be 6. In the last row the piece [ fails too, but the reported position 1 is the first star of
  // x**.
  expect_errors({
      {{"-I", "["}, {}, prefix + "0: invalid range pattern"},
      {{"-I", "*.o|a[z-a]"}, {}, prefix + "2: invalid range pattern"},
      {{"--ignore-glob=***"}, {}, prefix + "2: wildcards are either regular `*` or recursive `**`"},
      // Every piece is compiled; the last one that fails is reported.
      {{"-I", "[|*.o|x**"},
       {},
       prefix + "1: recursive wildcards must form a single path component"},
  });
}

}  // namespace
