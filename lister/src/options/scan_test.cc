// The scanner's split of arguments into given flags and free arguments.
#include "options/scan.h"

#include <gtest/gtest.h>

namespace kiv::options {
namespace {

// The scan as one line: each occurrence ("-l", "--width=80"), then "|" and the frees.
std::string describe(const ScanResult& scan) {
  // Every occurrence is followed by a space and every free argument is preceded by one, so an
  // empty free argument shows up as two spaces in a row.
  std::string out;
  for (const FlagOccurrence& occurrence : scan.flags.occurrences) {
    out += fmt_given_flag(occurrence.flag);
    // This tests for presence, not length: an empty value still prints its "=", unlike a flag
    // without one.
    if (occurrence.value)
      out += "=" + std::string(*occurrence.value);
    out += ' ';
  }
  out += '|';
  for (std::string_view free : scan.frees)
    out += " " + std::string(free);
  return out;
}

TEST(Scan, SplitsFlagsValuesAndFreeArguments) {
  struct Case {
    std::vector<std::string> args;
    std::string scanned;
  };
  // The cases cover both sources of a value, the same argument and the next one, and the places
  // where "=" or "--" loses its special meaning.
  const Case cases[] = {
      {{}, "|"},
      {{"-l", "-w", "80", "--", "-a"}, "-l -w=80 | -a"},
      {{"a", "-", "", "--", "--", "-l"}, "| a -  -- -l"},
      {{"-laR"}, "-l -a -R |"},
      {{"-w80", "-sname"}, "-w=80 -s=name |"},
      {{"-w=80", "-lw=80"}, "-w=80 -l -w=80 |"},
      {{"-w="}, "-w== |"},                   // an "=" at the end is the value itself
      {{"-w", "=3"}, "-w==3 |"},             // an "=" first is no "=" form
      {{"-lw", "--", "x"}, "-l -w=-- | x"},  // the next argument, whatever it holds
      {{"-t", "-x"}, "-t=-x |"},
      {{"--width", "--long"}, "--width=--long |"},
      {{"--sort==x"}, "--sort==x |"},
      {{"--ignore-glob=a=b"}, "--ignore-glob=a=b |"},
      {{"--long", "x", "--all"}, "--long --all | x"},
  };
  for (const Case& c : cases) {
    // The result borrows its text from `c.args`, which lives in `cases` and so outlasts the scan.
    auto scan = scan_arguments(c.args, Strictness::LastWins);
    ASSERT_TRUE(scan.ok()) << c.scanned;
    EXPECT_EQ(describe(*scan), c.scanned);
  }
}

TEST(Scan, FirstErrorEndsTheScan) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // The first two cases hold the same flags in opposite order, showing that the leftmost error is
  // the one reported. In "-lw" the "l" is accepted before "w" finds neither a rest nor a next
  // argument, and "-lk=80" fails on the unknown letter before its value matters.
  const Case cases[] = {
      {{"-k", "--bogus"}, "Unknown argument -k"},
      {{"--bogus", "-k"}, "Unknown argument --bogus"},
      {{"-l", "-lw"}, "Flag -w needs a value"},
      {{"--sort"},
       "Flag --sort needs a value (choices: name, Name, size, extension, Extension, "
       "modified, changed, accessed, created, inode, type, none)"},
      {{"-wl=80"}, "Flag -w needs a value"},
      {{"-lk=80"}, "Unknown argument -k"},
      {{"-=x"}, "Unknown argument -="},
      {{"--=x"}, "Unknown argument --=x"},
      {{"--all=x"}, "Flag --all cannot take a value"},
  };
  for (const Case& c : cases) {
    auto scan = scan_arguments(c.args, Strictness::LastWins);
    // The assertion must stop the test here, since `error()` is meant for a failed scan only.
    ASSERT_FALSE(scan.ok()) << c.error;
    EXPECT_EQ(fmt_arg_parse_error(scan.error()), c.error);
  }
}

}  // namespace
}  // namespace kiv::options
