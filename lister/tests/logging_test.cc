// The debug log: which levels ZOL_DEBUG turns on, the exact line format, and the options dump.
#include <gtest/gtest.h>

#include "kiv_cli.h"

namespace {

using kiv_test::log_prefix;
using kiv_test::logged_options;
using kiv_test::run_kiv;

// Expected at the very start of standard error, at the debug level as well as at trace.
const std::string INFO_LINE = log_prefix("36", "INFO") + "matching on zol.run\n";
const std::string TRACE_EXIT = log_prefix("38;5;245", "TRACE") + "zol.run: exit Ok(0)\n";

// Compared byte for byte with what logged_options cuts out, so spaces and commas count. It has no
// final newline because the cut ends right after the closing brace.
constexpr std::string_view DEFAULT_OPTIONS = R"(Options {
    dir_action: List,
    filter: FileFilter {
        list_dirs_first: false,
        sort_field: Name(
            AaBbCc,
        ),
        reverse: false,
        only_dirs: false,
        dot_filter: JustFiles,
        ignore_patterns: IgnorePatterns {
            patterns: [],
        },
        git_ignore: Off,
    },
    view: View {
        mode: Grid(
            Options {
                across: false,
            },
        ),
        width: Automatic,
        file_style: Options {
            classify: JustFilenames,
            show_icons: Off,
            embed_hyperlinks: Off,
        },
        deref_links: false,
    },
    theme: Options {
        use_colours: Automatic,
        colour_scale: Fixed,
        definitions: Definitions {
            ls: None,
            zol: None,
        },
    },
})";

// The runs take place in an empty directory, so standard output is empty too and any stray record
// would show. A variable set to nothing counts as not set.
TEST(Logging, NothingIsLoggedUnlessAsked) {
  EXPECT_TRUE(e2e::Matches(run_kiv({}), {}));
  EXPECT_TRUE(e2e::Matches(run_kiv({}, {"ZOL_DEBUG="}), {}));
  // Option errors are printed before any listing, so no record precedes them.
  EXPECT_TRUE(e2e::Matches(run_kiv({"-k"}, {"ZOL_DEBUG=trace"}),
                           kiv_test::option_error("Unknown argument -k")));
}

TEST(Logging, DebugLevelShowsTheDefaultOptions) {
  // "TRACE" in capitals gives the debug level; the trace level takes the lower-case spelling used
  // in the next test.
  for (const char* value : {"ZOL_DEBUG=1", "ZOL_DEBUG=TRACE", "ZOL_DEBUG=debug"}) {
    const e2e::Result result = run_kiv({}, {value});
    EXPECT_EQ(result.status, 0) << value;
    EXPECT_TRUE(result.err.starts_with(INFO_LINE)) << value << "\n" << e2e::visible(result.err);
    // A dump that is missing becomes an empty string, which fails the comparison with a readable
    // difference.
    EXPECT_EQ(logged_options(result.err).value_or(""), DEFAULT_OPTIONS) << value;
    EXPECT_EQ(result.err.find("TRACE"), std::string::npos) << value;
  }
}

TEST(Logging, TraceLevelAlsoLogsTheExit) {
  const e2e::Result result = run_kiv({}, {"ZOL_DEBUG=trace"});
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(result.err.starts_with(INFO_LINE)) << e2e::visible(result.err);
  EXPECT_EQ(logged_options(result.err).value_or(""), DEFAULT_OPTIONS);
  // The exit record has to be the last thing written, with nothing after its newline.
  EXPECT_TRUE(result.err.ends_with(TRACE_EXIT)) << e2e::visible(result.err);
}

}  // namespace
