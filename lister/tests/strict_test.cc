// Strict mode: what it refuses, and that the same command lines pass without it.
#include <gtest/gtest.h>

#include "kiv_cli.h"

namespace {

using kiv_test::option_error;
using kiv_test::run_kiv;

// Fields left out of a row become empty strings. The listing matters in rows with a strict_error
// too, since every row must succeed outside strict mode.
struct StrictCase {
  std::vector<std::string> args;
  std::string strict_error;  ///< Empty: accepted in strict mode too.
  std::string listed;        ///< The listing of the empty directory when accepted.
};

// Whether a repeat is refused can depend on the other flags: -G -G passes alone but fails once -l
// is added, and -x is useless with -l yet accepted in -lGx. When several complaints would fit, one
// is expected: -R -T -d names --recurse, not --tree. The option -a may be repeated once; a third
// one conflicts with itself.
TEST(StrictMode, RefusesWhatLastWinsAccepts) {
  // Shared ending for the options that need --long. The row with -l -1 -h expects it as well,
  // although -l is present.
  const std::string long_only = " is useless without option --long (-l)";
  const StrictCase cases[] = {
      {{"-l", "-l"}, "Flag -l was given twice"},
      {{"-l", "--long"}, "Flag -l conflicts with flag --long"},
      {{"--long", "--long"}, "Flag --long was given twice"},
      {{"-l", "-b", "-B"}, "Flag -b conflicts with flag -B"},
      {{"-l", "-b", "-b"}, "Flag -b was given twice"},
      {{"-l", "-1", "-h"}, "Option --header (-h)" + long_only},
      {{"-t", "modified"}, "Option --time (-t)" + long_only},
      {{"-B"}, "Option --bytes (-B)" + long_only},
      {{"-1", "-M"}, "Option --mounts (-M)" + long_only},
      {{"--git"}, "Option --git" + long_only},
      {{"--git", "--no-git"}, ""},
      {{"-lx"}, "Option --across (-x) is useless given option --long (-l)"},
      {{"-lGx"}, ""},
      {{"-1", "-l"}, "Option --oneline (-1) is useless given option --long (-l)"},
      {{"-G", "-G"}, ""},
      {{"-l", "-G", "-G"}, "Flag -G was given twice"},
      // The tree and the directories-as-files actions show "." itself.
      {{"-T", "-T"}, "Flag -T was given twice", ".\n"},
      {{"-T", "-d"}, "Option --tree (-T) conflicts with option --list-dirs (-d)", ".\n"},
      {{"-R", "-T", "-d"}, "Option --recurse (-R) conflicts with option --list-dirs (-d)", ".\n"},
      {{"-R", "-R"}, "Flag -R was given twice"},
      {{"-R", "-L", "1", "-L", "2"}, "Flag -L was given twice"},
      {{"-l", "-L", "2"},
       "Option --level (-L) is useless without options --recurse (-R) or --tree (-T)"},
      {{"-aa"}, "", ".\n..\n"},
      {{"-aaa"}, "Option --all (-a) conflicts with option --all (-a)", ".\n..\n"},
      {{"-A", "-A"}, "Flag -A was given twice"},
      {{"-s", "size", "--sort=name"}, "Flag -s conflicts with flag --sort"},
      {{"--color=always", "--colour=never"}, "Flag --color conflicts with flag --colour"},
      {{"--colour=always", "--colour=always"}, "Flag --colour was given twice"},
      {{"--color-scale", "--colour-scale"},
       "Flag --color-scale conflicts with flag --colour-scale"},
      {{"--icons", "--icons"}, "Flag --icons was given twice"},
      {{"-w", "80", "-w", "90"}, "Flag -w was given twice"},
      {{"-I", "a", "-I", "b"}, "Flag -I was given twice"},
  };
  // Each row runs three times: strict, without the variable, and with the variable empty. The last
  // two must give the same listing.
  for (const StrictCase& c : cases) {
    const e2e::Expected accepted{.out = c.listed};
    // An empty strict_error means that strict mode must give exactly what the default mode gives.
    const e2e::Expected strict = c.strict_error.empty() ? accepted : option_error(c.strict_error);
    // The value here is yes, while other tests use 1; both turn strict mode on.
    EXPECT_TRUE(e2e::Matches(run_kiv(c.args, {"ZOL_STRICT=yes"}), strict))
        << ::testing::PrintToString(c.args);
    EXPECT_TRUE(e2e::Matches(run_kiv(c.args), accepted)) << ::testing::PrintToString(c.args);
    // An empty ZOL_STRICT counts as off, so the repeats and conflicts refused above must pass
    // again.
    EXPECT_TRUE(e2e::Matches(run_kiv(c.args, {"ZOL_STRICT="}), accepted))
        << ::testing::PrintToString(c.args);
  }
}

// These combinations are refused without the variable too, so they can't go in the table above,
// whose rows must all be accepted outside strict mode.
TEST(StrictMode, ErrorsRaisedInBothModes) {
  // The value cr isn't among the choices printed for --time, yet the expected error is about -U,
  // so cr must get through as a setting.
  const std::vector<std::string> args = {"-l", "-t", "cr", "-U"};
  const e2e::Expected error =
      option_error("Option --created (-U) is useless given option --time (-t)");
  EXPECT_TRUE(e2e::Matches(run_kiv(args), error));
  EXPECT_TRUE(e2e::Matches(run_kiv(args, {"ZOL_STRICT=1"}), error));
  // Run without the variable. The two --all in the message come from the cluster -aa.
  EXPECT_TRUE(e2e::Matches(run_kiv({"-T", "-1", "-aa"}),
                           option_error("Option --tree is useless given --all --all")));
}

}  // namespace
