#include "settings/config.h"

#include <gtest/gtest.h>

#include "e2e/e2e.h"

namespace tavo {
namespace {

TEST(ParseConfigText, Settings) {
  auto file = ParseConfigText(
      "# comment\n\nTarget=kodi\n  LOGIN =  me \nPassword = a = b\n"
      "targetport = +90\nsshport = -1\nlocalport = 0\nssh = true\n"
      "release-check = false\nsshuser = u\nsshpass = p");
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(file.value(), (ConfigFile{.Target = "kodi",
                                      .Targetport = 90,
                                      .User = "me",
                                      .Password = "a = b",
                                      .Localport = 0,
                                      .Sshport = -1,
                                      .Sshuser = "u",
                                      .Sshpassword = "p",
                                      .Ssh = true,
                                      .ReleaseCheck = false}));
}

TEST(ParseConfigText, WhatSetsNothingAndWhatSetsAnEmptyValue) {
  struct Case {
    std::string text;
    ConfigFile file;
  };
  const std::vector<Case> cases = {
      // Empty ports are ignored; the file cannot turn the tunnel off or the release step on.
      {"targetport =\nsshport = \nssh = false\nrelease-check = no\nssh = True\n", {}},
      // The SSH user keeps its default too; an empty password is a password.
      {"sshuser =\nsshpass =\n", {.Sshpassword = ""}},
      {"sshuser = osmc\nsshuser =\n", {.Sshuser = "osmc"}},
      {"ssh = true\nssh = false\nrelease-check = false\nrelease-check = true\n",
       {.Ssh = true, .ReleaseCheck = false}},
      // "true" and a carriage return is not "true"; the carriage return is part of the value.
      {"ssh = true\r\ntarget = \r\n", {.Target = "\r"}},
      // A known key without "=" counts as one with an empty value.
      {"target\ntargetport\n", {.Target = ""}},
      {"targetport = 1\ntargetport = \n", {.Targetport = 1}},
      {"target = a\ntarget = b\n", {.Target = "b"}},
  };
  for (const Case& c : cases) {
    auto file = ParseConfigText(c.text);
    ASSERT_TRUE(file) << c.text << file.error();
    EXPECT_EQ(file.value(), c.file) << c.text;
  }
}

TEST(ParseConfigText, Failures) {
  struct Case {
    std::string text;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"targetport = 80x", "Target port in config file should be integer"},
      {"targetport = 80\r", "Target port in config file should be integer"},
      {"targetport = 0x50", "Target port in config file should be integer"},
      {"sshport = 2 2", "SSH port in config file should be integer"},
      {"localport =", "Local port in config file should be integer"},
      {"localport = 99999999999999999999", "Local port in config file should be integer"},
      {"   ", "Bad Key in configuration file: []\n"},
      {"  # not a comment", "Bad Key in configuration file: [# not a comment]\n"},
      {"colour = blue = red", "Bad Key in configuration file: [colour blue = red]\n"},
      {"colour =", "Bad Key in configuration file: [colour ]\n"},
      {"Verbose", "Bad Key in configuration file: [Verbose]\n"},
      {"\tssh = true", "Bad Key in configuration file: [\\tssh true]\n"},
      {"target = first\nnope = 1\ntarget = second\n", "Bad Key in configuration file: [nope 1]\n"},
  };
  for (const Case& c : cases) {
    auto file = ParseConfigText(c.text);
    ASSERT_FALSE(file) << c.text;
    EXPECT_EQ(file.error(), c.error) << c.text;
  }
}

TEST(ExampleConfig, LoadsAndHasItsSize) {
  EXPECT_EQ(ExampleConfig().size(), 741u);  // the 740-byte text and one more line break
  auto file = ParseConfigText(ExampleConfig());
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(
      file.value(),
      (ConfigFile{
          .Target = "", .User = "", .Password = "", .Sshpassword = "", .ReleaseCheck = false}));
}

TEST(ConfigFiles, SearchOrder) {
  e2e::TempDir dir;
  EXPECT_EQ(ConfigCandidates(std::string("/home/u")),
            (std::vector<std::string>{"./tavo.conf", "/home/u/.config/tavo/tavo.conf",
                                      "/home/u/.local/etc/tavo.conf", "/etc/tavo.conf"}));
  EXPECT_EQ(ConfigCandidates(std::nullopt),
            (std::vector<std::string>{"./tavo.conf", "/etc/tavo.conf"}));
  dir.write("second.conf", "target = x");
  dir.mkdir("first.conf");
  dir.symlink("missing", "dangling.conf");
  EXPECT_EQ(CheckLocalConfigFiles(
                {dir / "none", dir / "dangling.conf", dir / "first.conf", dir / "second.conf"}),
            dir / "first.conf");
  EXPECT_EQ(CheckLocalConfigFiles({dir / "none"}), std::nullopt);
  // A directory that stands where the file was looked for gives no settings and no error.
  auto loaded = LoadLocalConfig(dir / "first.conf");
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded.value(), ConfigFile{});
}

TEST(ConfigFiles, WhatIsNoRegularFileGivesNoSettingsAndTooLargeIsRefused) {
  e2e::TempDir dir;
  // A FIFO with no writer would block the open, a device of endless bytes the reads.
  dir.mkfifo("fifo.conf");
  dir.symlink("/dev/zero", "zero.conf");
  for (const char* name : {"fifo.conf", "zero.conf"}) {
    auto loaded = LoadLocalConfig(dir / name);
    ASSERT_TRUE(loaded) << name << loaded.error();
    EXPECT_EQ(loaded.value(), ConfigFile{}) << name;
  }
  dir.write("big.conf", "target = kodi\n" + std::string(kMaxConfigFileSize, '#'));
  auto loaded = LoadLocalConfig(dir / "big.conf");
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(), "Configuration file " + dir / "big.conf" + " is larger than 64 KiB");
  dir.write("fits.conf", "target = kodi\n" + std::string(kMaxConfigFileSize - 14, '#'));
  auto fits = LoadLocalConfig(dir / "fits.conf");
  ASSERT_TRUE(fits) << fits.error();
  EXPECT_EQ(fits.value().Target, "kodi");
}

}  // namespace
}  // namespace tavo
