// The command line as users type it: parser messages, help texts and exit statuses.
#include <gtest/gtest.h>

#include "pelto_e2e.h"

namespace pelto_test {
namespace {

// The part of the help common to all errors. It follows the message line and is itself followed by
// one of the texts below.
const std::string kUsage =
    "Usage:\n"
    "  pelto \n"
    "pelto - automatically track which applications you use and for how long.\n"
    "\n"
    "  \\|//   pelto is a simple time tracker that tracks active window names and collects\n"
    " W Y/    statistics over active, open, and visible windows. Statistics are collected\n"
    "  \\|  ,  into a local JSON file, which is used to generate a pretty HTML report.\n"
    "   \\_/\n"
    "    \\\n"
    "     \\_  pelto is a local CLI tool and does not send any data over the network.\n"
    "\n"
    "Example usage:\n"
    "\n"
    "  pelto dep\n"
    "  pelto track -o <file>\n"
    "  pelto show  -i <file> -w stats > viz.html\n"
    "\n";

// Shown as long as the parser has not reached a valid command.
const std::string kNoCommand =
    " <dep | show | track>\n"
    "\n"
    "Available commands:\n"
    "  dep    dep install instructions\n"
    "  show   visualize data\n"
    "  track  record current windows\n";

// Shown for errors after the word track. An option placed before it, as in `-o f track`, gets
// kNoCommand instead.
const std::string kTrack =
    " track [track-OPTIONS]\n"
    "\n"
    "Record current window metadata as JSON printed to stdout or a file. If a\n"
    "filename is specified and the file already exists, Pelto will append the new\n"
    "snapshot data to the existing data.\n"
    "\n"
    "[track command options]\n"
    "      -o, --out= output file\n";

const std::string kShow =
    " show [show-OPTIONS]\n"
    "\n"
    "Generate an HTML page visualizing the data from a file written to by `pelto\n"
    "track`.\n"
    "\n"
    "[show command options]\n"
    "      -i, --in=   input file\n"
    "      -w, --what= what to show {list,stats} (default: list)\n";

// dep takes no options, so its help has no options list and any flag is refused.
const std::string kDep =
    " dep\n"
    "\n"
    "Show installation instructions for required external dependencies (which vary\n"
    "depending on your OS and windowing system).\n";

// A plain unknown word gets a bare message; after `--` the parser also looks for a near command
// name. It suggests one when the edits are fewer than half of that name's letters: `dp` is one
// edit from `dep`, and 1 is below 1.5. After `--` even the exact word `track` is reported as
// unknown. Command names are case-sensitive, so `Track` fails too.
TEST(CommandLine, InvalidCommandLinesPrintTheMessageAndHelp) {
  struct Case {
    std::vector<std::string> args;
    // The expected standard error is message, a line feed, kUsage and then help.
    std::string message, help;
  } cases[] = {
      {{}, "Please specify one command of: dep, show or track", kNoCommand},
      {{"trak", "-o", "data.json"}, "Unknown command `trak'", kNoCommand},
      {{"Track"}, "Unknown command `Track'", kNoCommand},
      {{"--", "trak"}, "Unknown command `trak', did you mean `track'?", kNoCommand},
      {{"--", "track"}, "Unknown command `track', did you mean `track'?", kNoCommand},
      {{"--", "sho", "x"}, "Unknown command `sho', did you mean `show'?", kNoCommand},
      {{"--", "de"}, "Unknown command `de', did you mean `dep'?", kNoCommand},
      {{"--", "shop"}, "Unknown command `shop', did you mean `show'?", kNoCommand},
      {{"--", "xyz"},
       "Unknown command `xyz'. Please specify one command of: dep, show or track",
       kNoCommand},
      {{"--", "dp"}, "Unknown command `dp', did you mean `dep'?", kNoCommand},
      {{"--", "shxx"},  // two edits from show: not below half of its four letters
       "Unknown command `shxx'. Please specify one command of: dep, show or track",
       kNoCommand},
      {{"-h"}, "unknown flag `h'", kNoCommand},
      {{"--help"}, "unknown flag `help'", kNoCommand},
      {{"-o", "f", "track"}, "unknown flag `o'", kNoCommand},
      {{"track", "-h"}, "unknown flag `h'", kTrack},
      {{"track", "--help"}, "unknown flag `help'", kTrack},
      {{"track", "--out"}, "expected argument for flag `-o, --out'", kTrack},
      {{"track", "-o"}, "expected argument for flag `-o, --out'", kTrack},
      {{"track", "-o", "-x"},
       "expected argument for flag `-o, --out', but got option `-x'",
       kTrack},
      {{"track", "-o", "--out=f"},
       "expected argument for flag `-o, --out', but got option `--out=f'",
       kTrack},
      {{"track", "-o", "--"},
       "expected argument for flag `-o, --out', but got double dash `--'",
       kTrack},
      {{"track", "-o", "\"unterminated"},
       "invalid argument for flag `-o, --out' (expected string): invalid syntax",
       kTrack},
      {{"track", "--out=\"bad\\q\""},
       "invalid argument for flag `-o, --out' (expected string): invalid syntax",
       kTrack},
      {{"track", "-i", "f"}, "unknown flag `i'", kTrack},
      {{"show", "--out", "f"}, "unknown flag `out'", kShow},
      {{"show", "-w"}, "expected argument for flag `-w, --what'", kShow},
      {{"dep", "-x"}, "unknown flag `x'", kDep},
  };
  // One set of tools serves all cases, so the single check of Calls() after the loop covers every
  // run.
  FakeTools tools;
  for (const Case& c : cases) {
    // The first case has no arguments, so the failure note must not read args[0] there.
    EXPECT_TRUE(e2e::Matches(Pelto(c.args, tools.Env()),
                             {.err = c.message + "\n" + kUsage + c.help, .status = 2}))
        << (c.args.empty() ? "(none)" : c.args[0]);
  }
  EXPECT_EQ(tools.Calls(), "");  // no tool runs after a bad command line
}

// A value that starts with a double quote is read as a quoted string with escapes, which is why
// the unterminated one in the table above is a syntax error. Here \x41 is the letter A, so the
// file made is aA.json.
TEST(CommandLine, QuotedValuesAreUnquoted) {
  FakeTools tools;
  e2e::TempDir dir;
  // The / binds tighter than the +, so the directory is joined to the name first and the opening
  // quote then goes before the whole path.
  EXPECT_TRUE(e2e::Matches(Pelto({"track", "-o", "\"" + dir / "a\\x41.json\""}, tools.Env()), {}));
  // Thirteen characters are exactly the opening brace, the quoted key and the colon; the rest
  // holds a time that changes from run to run.
  EXPECT_EQ(dir.read("aA.json").substr(0, 13), "{\"Snapshots\":");
}

}  // namespace
}  // namespace pelto_test
