/*
 * Checks wrapping, help text and parsing by comparing exact results. The wrapping and parsing
 * tests loop over tables of cases, while the help test compares one whole page. Each test builds
 * its own input and shares no state with the others, so their order does not matter.
 */
#include "cmd/pelto/cli.h"

#include <gtest/gtest.h>

namespace pelto::cli {
namespace {

TEST(Cli, WrapBreaksAtTheLastBlankThatFits) {
  using Lines = std::vector<std::string>;
  // Blanks inside a line stay: "one   two" keeps its three. The 26 letters are cut after 10 and
  // 20, and the last six still share a line with "end", as 6 + 1 + 3 = 10 just fits.
  struct Case {
    std::string_view text;
    size_t width;
    Lines want;
  } cases[] = {
      {"", 20, {""}},
      {"short", 20, {"short"}},
      {"  trimmed  ", 20, {"trimmed"}},
      {"exactly twenty chars", 20, {"exactly twenty chars"}},
      {"one two three four five", 10, {"one two", "three four", "five"}},
      {"one   two    three", 10, {"one   two", "three"}},
      {"one two three", 7, {"one two", "three"}},
      {"abcdefghijklmnopqrstuvwxyz end", 10, {"abcdefghij", "klmnopqrst", "uvwxyz end"}},
      {"a b c d e f g", 3, {"a b c d e", "f g"}},  // narrower than ten counts as ten
  };
  for (const Case& c : cases)
    EXPECT_EQ(Wrap(c.text, c.width), c.want) << c.text << " @" << c.width;
}

TEST(Cli, OptionDescriptionsWrapBelowTheirColumn) {
  std::vector<CommandSpec> commands = {
      {.name = "show",
       .short_description = "s",
       .long_description = "Generate an HTML page visualizing the data.",
       .options = {{.short_name = 'i', .long_name = "in", .description = "input file"},
                   {.short_name = 'w',
                    .long_name = "what",
                    .description = "what to show {list,stats}",
                    .default_value = "list"}}}};
  // Descriptions start after 18 columns, which leaves 12 of the 30. "what to show" and
  // "{list,stats}" fill 12 exactly; "(default: list)" needs 15, so it breaks at its blank.
  EXPECT_EQ(Help(commands, "pelto", "\nUSAGE\n", &commands[0], 30),
            "Usage:\n"
            "  pelto \n"
            "USAGE\n"
            " show [show-OPTIONS]\n"
            "\n"
            "Generate an HTML page\n"
            "visualizing the data.\n"
            "\n"
            "[show command options]\n"
            "      -i, --in=   input file\n"
            "      -w, --what= what to show\n"
            "                  {list,stats}\n"
            "                  (default:\n"
            "                  list)\n");
}

TEST(Cli, ParsesOptionValuesInEveryForm) {
  std::vector<CommandSpec> commands = {
      {.name = "show",
       .options = {{.short_name = 'i', .long_name = "in"},
                   {.short_name = 'w', .long_name = "what", .default_value = "list"}}}};
  // A short option takes all that follows its letter, so "-i=f" gives "=f". The last of repeated
  // options wins, and a quoted value is unescaped.
  struct Case {
    std::vector<std::string> args;
    std::string in, what;
    std::vector<std::string> plain;
  } cases[] = {
      {{"show"}, "", "list", {}},
      {{"show", "-i", "f"}, "f", "list", {}},
      {{"show", "-if"}, "f", "list", {}},
      {{"show", "-i=f"}, "=f", "list", {}},
      {{"show", "--in", "f", "--in=g"}, "g", "list", {}},
      {{"show", "--in="}, "", "list", {}},
      {{"show", "-i", "-"}, "-", "list", {}},
      {{"show", "-i", "---x"}, "---x", "list", {}},
      {{"show", "-i", R"("a\tb")"}, "a\tb", "list", {}},
      {{"show", "--in=\"q\""}, "q", "list", {}},
      {{"show", "a", "-w", "stats", "b"}, "", "stats", {"a", "b"}},
      {{"show", "--", "-i", "x"}, "", "list", {"-i", "x"}},
      {{"show", "show", "-"}, "", "list", {"show", "-"}},
  };
  for (const Case& c : cases) {
    Parsed p = Parse(commands, c.args);
    // The message is evaluated only on failure, when the optional holds a value.
    ASSERT_FALSE(p.error) << *p.error;
    // Compares addresses: the result points into `commands`, which must outlive it.
    ASSERT_EQ(p.command, &commands[0]);
    EXPECT_EQ(p.value("in"), c.in);
    EXPECT_EQ(p.value("what"), c.what);
    EXPECT_EQ(p.args, c.plain);
  }
}

}  // namespace
}  // namespace pelto::cli
