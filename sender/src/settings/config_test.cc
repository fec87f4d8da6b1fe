#include "settings/config.h"

#include <gtest/gtest.h>

#include "e2e/e2e.h"

namespace tavo {
namespace {

Config Filled() {
  Config config;
  config.Target = "option-target";
  config.Targetport = 8081;
  config.User = "option-user";
  config.Ssh = false;
  config.ReleaseCheck = true;
  return config;
}

TEST(ApplyConfigText, Settings) {
  Config config = Filled();
  ASSERT_TRUE(
      ApplyConfigText("# comment\n\nTarget=kodi\n  LOGIN =  me \nPassword = a = b\n"
                      "targetport = +90\nsshport = -1\nlocalport = 0\nssh = true\n"
                      "release-check = false\nsshuser = u\nsshpass = p",
                      config));
  EXPECT_EQ(config.Target, "kodi");
  EXPECT_EQ(config.User, "me");
  EXPECT_EQ(config.Password, "a = b");
  EXPECT_EQ(config.Targetport, 90);
  EXPECT_EQ(config.Sshport, -1);
  EXPECT_EQ(config.Localport, 0);
  EXPECT_TRUE(config.Ssh);
  EXPECT_FALSE(config.ReleaseCheck);
  EXPECT_EQ(config.Sshuser, "u");
  EXPECT_EQ(config.Sshpassword, "p");
}

TEST(ApplyConfigText, KeptKeysAreCheckedButNotApplied) {
  Config config = Filled();
  Config before = config;
  ASSERT_TRUE(ApplyConfigText("target = elsewhere\nlogin = intruder\nlocalport = 1\npassword = p\n",
                              config, {"target", "login", "localport"}));
  EXPECT_EQ(config.Target, before.Target);
  EXPECT_EQ(config.User, before.User);
  EXPECT_EQ(config.Localport, before.Localport);
  EXPECT_EQ(config.Password, "p");
  // A bad line is a bad file, whoever gave its setting.
  EXPECT_FALSE(ApplyConfigText("localport = x\n", config, {"localport"}));
}

TEST(ApplyConfigText, ValuesThatChangeNothing) {
  Config config = Filled();
  config.Ssh = true;
  ASSERT_TRUE(
      ApplyConfigText("targetport =\nsshport = \nssh = false\nrelease-check = no\n"
                      "ssh = True\n",
                      config));
  EXPECT_EQ(config.Targetport, 8081);
  EXPECT_EQ(config.Sshport, 22);
  EXPECT_TRUE(config.Ssh);  // the file cannot turn the tunnel off
  EXPECT_TRUE(config.ReleaseCheck);

  Config cr = Filled();
  ASSERT_TRUE(ApplyConfigText("ssh = true\r\ntarget = \r\n", cr));
  EXPECT_FALSE(cr.Ssh);  // "true" and a carriage return is not "true"
  EXPECT_EQ(cr.Target, "\r");
}

TEST(ApplyConfigText, Failures) {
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
  };
  for (const Case& c : cases) {
    Config config = Filled();
    Status status = ApplyConfigText(c.text, config);
    ASSERT_FALSE(status) << c.text;
    EXPECT_EQ(status.error(), c.error) << c.text;
  }
}

TEST(ApplyConfigText, LinesBeforeABadOneApply) {
  Config config = Filled();
  EXPECT_FALSE(ApplyConfigText("target = first\nnope = 1\ntarget = second\n", config));
  EXPECT_EQ(config.Target, "first");
}

TEST(ApplyConfigText, KnownKeyWithoutEqualsIsEmpty) {
  Config config = Filled();
  ASSERT_TRUE(ApplyConfigText("target\ntargetport\n", config));
  EXPECT_EQ(config.Target, "");
  EXPECT_EQ(config.Targetport, 8081);
}

TEST(ExampleConfig, LoadsAndHasItsSize) {
  EXPECT_EQ(ExampleConfig().size(), 741u);  // the 740-byte text and one more line break
  Config config = Filled();
  config.Ssh = true;
  ASSERT_TRUE(ApplyConfigText(ExampleConfig(), config));
  EXPECT_EQ(config.Target, "");
  EXPECT_EQ(config.User, "");
  EXPECT_EQ(config.Targetport, 8081);
  EXPECT_EQ(config.Sshport, 22);
  EXPECT_EQ(config.Sshuser, "");
  EXPECT_TRUE(config.Ssh);
  EXPECT_FALSE(config.ReleaseCheck);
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
  Config config = Filled();
  EXPECT_TRUE(LoadLocalConfig(dir / "first.conf", config));
  EXPECT_EQ(config.Target, "option-target");
}

TEST(ConfigFiles, WhatIsNoRegularFileGivesNoSettingsAndTooLargeIsRefused) {
  e2e::TempDir dir;
  // A FIFO with no writer would block the open, a device of endless bytes the reads.
  dir.mkfifo("fifo.conf");
  dir.symlink("/dev/zero", "zero.conf");
  for (const char* name : {"fifo.conf", "zero.conf"}) {
    Config config = Filled();
    EXPECT_TRUE(LoadLocalConfig(dir / name, config)) << name;
    EXPECT_EQ(config.Target, "option-target") << name;
  }
  dir.write("big.conf", "target = kodi\n" + std::string(kMaxConfigFileSize, '#'));
  Config config = Filled();
  Status loaded = LoadLocalConfig(dir / "big.conf", config);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(), "Configuration file " + dir / "big.conf" + " is larger than 64 KiB");
  EXPECT_EQ(config.Target, "option-target");
}

}  // namespace
}  // namespace tavo
