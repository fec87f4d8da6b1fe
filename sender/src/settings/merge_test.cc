#include "settings/merge.h"

#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

namespace tavo {
namespace {

auto Fields(const Config& c) {
  return std::tie(c.Target, c.Targetport, c.User, c.Password, c.JsonRPC, c.Localport, c.Sshport,
                  c.Sshuser, c.Sshpassword, c.Ssh, c.ReleaseCheck);
}

std::string Shown(const Config& c) {
  return "Target=" + c.Target + " Targetport=" + std::to_string(c.Targetport) + " User=" + c.User +
         " Password=" + c.Password + " JsonRPC=" + c.JsonRPC +
         " Localport=" + std::to_string(c.Localport) + " Sshport=" + std::to_string(c.Sshport) +
         " Sshuser=" + c.Sshuser + " Sshpassword=" + c.Sshpassword +
         " Ssh=" + std::to_string(c.Ssh) + " ReleaseCheck=" + std::to_string(c.ReleaseCheck);
}

// Every key set, to values that no option default has.
constexpr std::string_view kEveryKey =
    "target = file-host\ntargetport = 81\nlogin = file-user\npassword = file-pass\n"
    "localport = 18999\nsshport = 2222\nsshuser = file-ssh\nsshpass = file-secret\n"
    "ssh = true\nrelease-check = false\n";

Config Expected(Config config) {
  config.JsonRPC = JsonRpcAddress(config.Target, config.Targetport);
  return config;
}

TEST(MergeSettings, CommandLineThenFileThenDefaults) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string_view file;
    Config expected;
  };
  const std::vector<Case> cases = {
      {"defaults", {}, "", Expected({})},
      {"the file gives every key the command line left out",
       {},
       kEveryKey,
       Expected({.Target = "file-host",
                 .Targetport = 81,
                 .User = "file-user",
                 .Password = "file-pass",
                 .Localport = 18999,
                 .Sshport = 2222,
                 .Sshuser = "file-ssh",
                 .Sshpassword = "file-secret",
                 .Ssh = true,
                 .ReleaseCheck = false})},
      {"the command line wins for every key it gives",
       {"-target", "kodi", "-targetport", "8081", "-login", "me", "-password", "pw", "-port",
        "9000", "-sshport", "23", "-sshuser", "osmc", "-sshpass", "secret", "-ssh=false",
        "-disable-check-release=false"},
       kEveryKey,
       Expected({.Target = "kodi",
                 .Targetport = 8081,
                 .User = "me",
                 .Password = "pw",
                 .Localport = 9000,
                 .Sshport = 23,
                 .Sshuser = "osmc",
                 .Sshpassword = "secret",
                 .Ssh = false,
                 .ReleaseCheck = true})},
      {"an option given with its default value still wins",
       {"-port", "8080", "-sshuser", "pi", "-targetport", "80", "-password="},
       kEveryKey,
       Expected({.Target = "file-host",
                 .Targetport = 80,
                 .User = "file-user",
                 .Password = "",
                 .Localport = 8080,
                 .Sshport = 2222,
                 .Sshuser = "pi",
                 .Sshpassword = "file-secret",
                 .Ssh = true,
                 .ReleaseCheck = false})},
      {"an empty target in the file empties the default, not the option",
       {"-login", "me"},
       "target =\nlogin =\n",
       Expected({.Target = "", .User = "me"})},
      {"the example file as printed changes no default but the release step",
       {},
       ExampleConfig(),
       Expected({.ReleaseCheck = false})},
      {"-nossh turns off the file's tunnel", {"-nossh"}, "ssh = true\n", Expected({.Ssh = false})},
      {"-nossh turns off the option's tunnel", {"-ssh", "-nossh"}, "", Expected({.Ssh = false})},
      {"-ssh", {"-ssh"}, "", Expected({.Ssh = true})},
      {"-disable-check-release", {"-disable-check-release"}, "", Expected({.ReleaseCheck = false})},
      {"the JSON-RPC address from the merged target and port, IPv6 in brackets",
       {"-target", "fd00::2"},
       "targetport = 8080\n",
       {.Target = "fd00::2", .Targetport = 8080, .JsonRPC = "http://[fd00::2]:8080/jsonrpc"}},
  };
  for (const Case& c : cases) {
    auto parsed = ParseOptions(c.args);
    ASSERT_TRUE(std::holds_alternative<Options>(parsed)) << c.name;
    auto file = ParseConfigText(c.file);
    ASSERT_TRUE(file) << c.name << file.error();
    Config merged = MergeSettings(std::get<Options>(parsed), file.value());
    EXPECT_EQ(Fields(merged), Fields(c.expected))
        << c.name << "\n  merged:   " << Shown(merged) << "\n  expected: " << Shown(c.expected);
  }
}

TEST(JsonRpcAddresses, Forms) {
  EXPECT_EQ(JsonRpcAddress("kodi.lan", 8080), "http://kodi.lan:8080/jsonrpc");
  EXPECT_EQ(JsonRpcAddress("fd00::2", 80), "http://[fd00::2]:80/jsonrpc");
  EXPECT_EQ(JsonRpcAddress("", -1), "http://:-1/jsonrpc");
}

}  // namespace
}  // namespace tavo
