#include "tunnel/ssh_settings.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/e2e.h"

namespace tavo {
namespace {

// Makes a key with ssh-keygen at `path`. RSA keys of 2048 bits, as the tunnel tests make them:
// the default 3072 take half a second each to make and test nothing more here.
void MakeKey(const std::string& path, const std::string& type, const std::string& passphrase = "") {
  std::vector<std::string> args = {"-q", "-t", type, "-N", passphrase, "-C", "", "-f", path};
  if (type == "rsa")
    args.insert(args.end(), {"-b", "2048"});
  e2e::Result made =
      e2e::run({.program = "/usr/bin/ssh-keygen", .args = args, .env = e2e::minimal_env()});
  ASSERT_EQ(made.status, 0) << made.err;
}

// "key" for each key method and "password:TEXT" for the password, in order.
std::vector<std::string> Methods(const SshSettings& settings) {
  std::vector<std::string> methods;
  for (const AuthMethod& method : settings.methods)
    methods.push_back(method.kind == AuthMethod::Kind::PublicKey ? (method.key ? "key" : "null")
                                                                 : "password:" + method.password);
  return methods;
}

// The log with each line's date taken off.
std::string Undated(const std::string& log) {
  std::string out;
  for (size_t start = 0; start < log.size();) {
    size_t end = log.find('\n', start);
    std::string line = log.substr(start, end - start);
    out += (line.size() > 20 ? line.substr(20) : line) + "\n";
    start = end == std::string::npos ? log.size() : end + 1;
  }
  return out;
}

struct Case {
  std::string name;
  std::string rsa;  ///< "rsa", "dsa", "ed25519": a key of that type; "garbage", "encrypted",
                    ///< "directory"; empty: no file.
  std::string dsa;
  std::vector<std::string> methods;
  std::string log;
};

TEST(SettingsFor, KeysInTheirOrderThenThePasswordAlways) {
  std::vector<Case> cases = {
      {"no key files", "", "", {"password:secret"}, ""},
      {"both keys",
       "rsa",
       "dsa",
       {"key", "key", "password:secret"},
       "Added RSA key\nAdded DSA key\n"},
      {"the file name decides the label",
       "ed25519",
       "rsa",
       {"key", "key", "password:secret"},
       "Added RSA key\nAdded DSA key\n"},
      {"dsa alone", "", "dsa", {"key", "password:secret"}, "Added DSA key\n"},
      {"unusable files skipped",
       "garbage",
       "encrypted",
       {"password:secret"},
       "Unable to parse private key\nUnable to parse private key\n"},
      {"a directory of that name",
       "directory",
       "",
       {"password:secret"},
       "Unable to parse private key\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::TempDir home;
    home.mkdir(".ssh", 0700);
    for (const auto& [file, what] : {std::pair{"id_rsa", c.rsa}, std::pair{"id_dsa", c.dsa}}) {
      std::string path = home / (std::string(".ssh/") + file);
      if (what == "garbage")
        home.write(std::string(".ssh/") + file, "-----BEGIN RSA PRIVATE KEY-----\nAAAA\n");
      else if (what == "encrypted")
        MakeKey(path, "rsa", "a passphrase");
      else if (what == "directory")
        home.mkdir(std::string(".ssh/") + file);
      else if (!what.empty())
        MakeKey(path, what);
    }
    ::testing::internal::CaptureStderr();
    SshSettings settings = SettingsFor(home.path(), "pi", "secret");
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(settings.user, "pi");
    EXPECT_EQ(Methods(settings), c.methods);
    EXPECT_EQ(Undated(log), c.log);
    EXPECT_EQ(settings.known_hosts, home / ".ssh/known_hosts");
  }
}

TEST(SettingsFor, WithoutAHomeOnlyThePasswordAndNoTrustedHost) {
  ::testing::internal::CaptureStderr();
  SshSettings settings = SettingsFor(std::nullopt, "osmc", "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(Methods(settings), std::vector<std::string>{"password:"});
  EXPECT_EQ(settings.known_hosts, "");
}

}  // namespace
}  // namespace tavo
