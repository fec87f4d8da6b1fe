// The command line as a user meets it: informational options, parser errors and the usage
// text, the two missing-argument errors, and the configuration file's effect on a run.
#include <gtest/gtest.h>

#include "e2e/e2e.h"
#include "support/tavo.h"

namespace tavo::testing {
namespace {

// Also the name expected in the usage text wherever a test doesn't set argv0 itself.
const std::string kProgram = TAVO_BINARY;
// The escape sequences turn the text yellow and back. Both messages are expected on standard
// output, while the usage text that goes with them is expected on standard error.
const std::string kNoTarget = "\033[33mYou must provide the xbmc server address\033[0m\n";
const std::string kNoFile = "\033[33mYou must provide a file to serve\033[0m\n";

// Compared byte for byte with the output of -conf-example, so the blanks count: "target = " ends
// with one, "sshuser =" does not. ConfigurationFile also feeds this text back in as a
// configuration file, which ties what is printed to what can be loaded.
const std::string kExample =
    "# blank value means default\n#\n# Tavo checks if that file exists in that order:\n"
    "# - ./tavo.conf\n# - $HOME/.config/tavo/tavo.conf\n# - $HOME/.local/etc/tavo.conf\n"
    "# - /etc/tavo.conf\n#\n"
    "# If option is given, it override the configuration file corresponding option\n#\n"
    "# IP or hostname of Kodi/XBMC\n# (-target)\ntarget = \n\n# port to connect jsonrpc\n"
    "# (-targetport)\ntargetport = \n\n# Kodi/XBMC jsonrpc username and password\n"
    "# (-login -password)\nlogin = \npassword = \n\n"
    "# SSH user/password (user is needed for ssh even if you sent keypair)\n"
    "# (-sshuser -sshpass)\nsshuser =\nsshpass =\n\n# if you changed ssh port from 22 to other\n"
    "# (-sshport)\nsshport = \n\n# force ssh usage (true or false)\n# (-ssh -nossh)\nssh = \n\n"
    "# check for new release\nrelease-check = false\n\n";

struct Case {
  std::vector<std::string> args;
  e2e::Expected expected;
};

// Each case gets a new directory, so no configuration file or marker passes from one case to the
// next. A mismatch is recorded with the case's arguments, and the remaining cases still run.
void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    e2e::TempDir dir;
    e2e::Result result = e2e::run(Tavo(dir, c.args));
    result.err = Undated(result.err);
    std::string shown;
    for (const std::string& arg : c.args)
      shown += arg + " ";
    EXPECT_TRUE(e2e::Matches(result, c.expected)) << "tavo " << shown;
  }
}

// The rows fix which option wins. Parsing stops at the first argument that isn't an option, so the
// unknown option after "film.mkv" does no harm, while "-bogus" before "-version" is an error. With
// both -conf-example and -version given, only the version is printed. None of these runs needs a
// target.
TEST(Cli, InformationalOptions) {
  // Holds only for an x86-64 build, and has to change together with kAppVersion.
  const std::string version = "v0.2.9\nCompiled for linux amd64\n";
  RunCases({
      {{"-version"}, {.out = version}},
      {{"--version", "film.mkv", "-bogus-after-the-argument"}, {.out = version}},
      {{"-bogus", "-version"},
       {.err = "flag provided but not defined: -bogus\n" + UsageFor(kProgram), .status = 2}},
      {{"-target", "kodi", "-conf-example", "-version"}, {.out = version}},
      {{"-conf-example"}, {.out = kExample}},
      {{"-conf-example", "-stdin"}, {.out = kExample}},
  });
}

// Each error is one line followed by the usage text, with status 2. Asking for help gives the
// usage text alone, but also status 2. Options are taken in order, so "-help" ends the run before
// "-version" is reached.
TEST(Cli, ParserErrorsPrintUsage) {
  const std::string usage = UsageFor(kProgram);
  RunCases({
      {{"-bogus"}, {.err = "flag provided but not defined: -bogus\n" + usage, .status = 2}},
      {{"-port", "eighty"},
       {.err = "invalid value \"eighty\" for flag -port: parse error\n" + usage, .status = 2}},
      {{"-stdin=maybe"},
       {.err = "invalid boolean value \"maybe\" for -stdin: parse error\n" + usage, .status = 2}},
      {{"-target"}, {.err = "flag needs an argument: -target\n" + usage, .status = 2}},
      {{"--=x"}, {.err = "bad flag syntax: --=x\n" + usage, .status = 2}},
      {{"-h"}, {.err = usage, .status = 2}},
      {{"-help", "-version"}, {.err = usage, .status = 2}},
  });
}

// The target is checked before the file: with neither given, only the target is reported. The
// statuses differ, 1 for the target and 2 for the file. In the second row "-target" comes after
// the file argument, so it is not read as an option. The release check is switched off to keep its
// log out of the expected text.
TEST(Cli, MissingTargetOrFile) {
  const std::string usage = UsageFor(kProgram);
  RunCases({
      {{"-disable-check-release"}, {.out = kNoTarget, .err = usage, .status = 1}},
      {{"-disable-check-release", "film.mkv", "-target", "kodi"},
       {.out = kNoTarget, .err = usage, .status = 1}},
      {{"-disable-check-release", "-target", "127.0.0.1"},
       {.out = kNoFile, .err = usage, .status = 2}},
  });
}

TEST(Cli, UsageShowsTheInvocationName) {
  e2e::TempDir dir;
  e2e::Command command = Tavo(dir, {"-h"});
  // The usage text must show the name the program was started with, not the path of the binary.
  command.argv0 = "mediasend";
  EXPECT_TRUE(e2e::Matches(e2e::run(command), {.err = UsageFor("mediasend"), .status = 2}));
}

// The file is loaded before the release check, so rows whose file is rejected need not switch that
// check off; the rows that get further do so by option or in the file. The version is printed
// before the file is looked at: the blank line that is a bad key with "-target" does no harm with
// "-version".
TEST(Cli, ConfigurationFile) {
  const std::string usage = UsageFor(kProgram);
  struct ConfigCase {
    std::string file;
    std::vector<std::string> args;
    e2e::Expected expected;
  };
  // Some values are stricter than they look. An empty targetport is accepted, but an empty
  // localport is not an integer. In "80\r\n" the carriage return stays part of the value, so that
  // port is rejected too.
  const std::vector<ConfigCase> cases = {
      // The command line wins: an empty target in the file leaves the option's alone, and
      // the run goes on to the file (which is not there).
      {"target = \n",
       {"-disable-check-release", "-target", "kodi", "x.mkv"},
       {.err = "~ not schemed\n~ cannot serve \"@DIR/x.mkv\": No such file or directory\n",
        .status = 1}},
      // The example as it is printed loads, and no longer empties the target.
      {kExample,
       {"-target", "kodi", "x.mkv"},
       {.err = "~ not schemed\n~ cannot serve \"@DIR/x.mkv\": No such file or directory\n",
        .status = 1}},
      // What the command line does not give, the file does.
      {"target = \n", {"-disable-check-release"}, {.out = kNoTarget, .err = usage, .status = 1}},
      {"release-check = false\nVERBOSE = yes\n",
       {"-target", "kodi"},
       {.err = "~ Bad Key in configuration file: [VERBOSE yes]\n", .status = 1}},
      // The line goes to the terminal with its control characters escaped.
      {"\x1b]0;owned\x07 = \x1b[2Jyes\n",
       {"-target", "kodi"},
       {.err = "~ Bad Key in configuration file: [\\x1b]0;owned\\a \\x1b[2Jyes]\n", .status = 1}},
      {"   \n", {"-version"}, {.out = "v0.2.9\nCompiled for linux amd64\n"}},
      {"   \n", {"-target", "kodi"}, {.err = "~ Bad Key in configuration file: []\n", .status = 1}},
      {"targetport = 80\r\n",
       {"-target", "kodi"},
       {.err = "~ Target port in config file should be integer\n", .status = 1}},
      {"sshport = x\n", {}, {.err = "~ SSH port in config file should be integer\n", .status = 1}},
      {"localport =\n",
       {},
       {.err = "~ Local port in config file should be integer\n", .status = 1}},
      {"targetport =\nrelease-check = false\n", {}, {.out = kNoTarget, .err = usage, .status = 1}},
  };
  for (const ConfigCase& c : cases) {
    e2e::TempDir dir;
    dir.write("tavo.conf", c.file);
    e2e::Result result = e2e::run(Tavo(dir, c.args));
    result.err = Undated(result.err);
    e2e::Expected expected = c.expected;
    // The directory's name is known only once the loop has made it, so the rows hold "@DIR" in its
    // place. Only the first one is replaced, which is enough for one path per row.
    if (size_t at = expected.err.find("@DIR"); at != std::string::npos)
      expected.err.replace(at, 4, dir.path());
    EXPECT_TRUE(e2e::Matches(result, expected)) << c.file;
  }
}

// The run must get as far as the missing target, with no complaint about the configuration.
TEST(Cli, DirectoryNamedLikeTheFileGivesNoSettings) {
  e2e::TempDir dir;
  dir.mkdir("tavo.conf");
  e2e::Result result = e2e::run(Tavo(dir, {"-disable-check-release"}));
  EXPECT_TRUE(e2e::Matches(result, {.out = kNoTarget, .err = UsageFor(kProgram), .status = 1}));
}

}  // namespace
}  // namespace tavo::testing
