// The release step against a local HTTPS server with a certificate of the test's own: what
// is reported, when the check runs at all, and the marker it leaves in the temporary
// directory.
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include <gtest/gtest.h>

#include "e2e/e2e.h"
#include "support/https_server.h"
#include "support/tavo.h"

namespace tavo::testing {
namespace {

// Used twice: as the path the server must have been asked for, and as part of the URL in the
// expected error lines.
const std::string kListPath = "/repos/brinkol/tavo/releases";
const std::string kNoTarget = "\033[33mYou must provide the xbmc server address\033[0m\n";

// Makes a list whose last entry is a full release with the given tag. With first_is_pre, a
// pre-release with the higher tag v9.0.0-rc1 stands before it, so a check that simply took the
// first or highest entry would be caught. The page address ends with the tag, which lets Notice
// build the expected lines from the tag alone.
std::string Releases(const std::string& tag, bool first_is_pre = false) {
  std::string list = "[";
  if (first_is_pre)
    list += R"({"tag_name":"v9.0.0-rc1","prerelease":true,"html_url":"https://r/rc"},)";
  return list + R"({"tag_name":")" + tag + R"(","prerelease":false,"html_url":"https://r/)" + tag +
         R"(","draft":false}])";
}

// Points the run at the test's server and makes its certificate known. The certificate must stay
// the last variable set, because CertificateIsVerified removes it by dropping the last entry.
e2e::Command Against(const HttpsServer& server, const e2e::TempDir& dir,
                     std::vector<std::string> args) {
  e2e::Command command = Tavo(dir, std::move(args));
  SetEnv(command, "TAVO_RELEASE_HOST", server.host());
  SetEnv(command, "TAVO_RELEASE_CA", server.certificate());
  return command;
}

std::string Marker(const e2e::TempDir& dir) {
  return dir / "tavo_release_checked";
}

// Uses lstat, so a marker that is a link gives the link's own time. A missing marker gives -1,
// which the tests use to tell that the step did not run.
std::time_t MarkerTime(const e2e::TempDir& dir) {
  struct stat status {};
  return ::lstat(Marker(dir).c_str(), &status) == 0 ? status.st_mtime : -1;
}

std::string Notice(const std::string& tag) {
  return "~ A new release is available on github:  " + tag +
         "\n~ You can download it from  https://r/" + tag + "\n";
}

// A release is reported when its tag differs from the running version, not only when it is newer:
// v0.2.1 is announced to v0.2.9. A reply that is no list, or a list with no full release, gives
// one error line. In every case one request is made and the marker is left behind, even after an
// error.
TEST(ReleaseCheck, WhatIsReported) {
  struct Case {
    std::string name;
    std::string body;
    std::string log;
  };
  const std::vector<Case> cases = {
      {"a pre-release first", Releases("v0.3.0", true), Notice("v0.3.0")},
      {"an older tag", Releases("v0.2.1"), Notice("v0.2.1")},
      {"the same tag", Releases("v0.2.9"), ""},
      {"a rate-limit object",
       R"({"message":"API rate limit exceeded for 1.2.3.4.","documentation_url":"https://x"})",
       "~ Error fetching releases\n"},
      {"only pre-releases", R"([{"tag_name":"v1-rc","prerelease":true}])",
       "~ Error fetching releases\n"},
  };
  for (const Case& c : cases) {
    HttpsServer server(c.body);
    e2e::TempDir dir;
    // -check-release ends the run after the step, without a target.
    e2e::Result result = e2e::run(Against(server, dir, {"-check-release"}));
    result.err = Undated(result.err);
    EXPECT_TRUE(e2e::Matches(result, {.err = c.log})) << c.name;
    EXPECT_EQ(server.requests(), 1) << c.name;
    EXPECT_EQ(server.last_path(), kListPath);
    EXPECT_NE(MarkerTime(dir), -1) << c.name;
  }
}

// The body decides, not the status: a usable list sent with 503 is still reported.
TEST(ReleaseCheck, NonSuccessStatusWithAList) {
  HttpsServer server(Releases("v1.0.0"), 503);
  e2e::TempDir dir;
  e2e::Result result = e2e::run(Against(server, dir, {"-check-release"}));
  result.err = Undated(result.err);
  EXPECT_TRUE(e2e::Matches(result, {.err = Notice("v1.0.0")}));
}

TEST(ReleaseCheck, OnceADay) {
  const std::string usage = UsageFor(TAVO_BINARY);
  struct Case {
    std::string name;
    std::optional<long> marker_age;  ///< Seconds; no marker when absent.
    std::vector<std::string> args;
    std::string config;
    bool checks;
  };
  // The two ages near a day keep 60 seconds of distance from the limit, at 86340 and 86460
  // seconds, so the time the run itself takes can't move a case to the other side.
  const std::vector<Case> cases = {
      {"no marker yet", std::nullopt, {}, "", true},
      {"a marker just under a day old", 86400 - 60, {}, "", false},
      {"a marker over a day old", 86400 + 60, {}, "", true},
      {"forced although fresh", 60, {"-check-release"}, "", true},
      {"switched off by the option", std::nullopt, {"-disable-check-release"}, "", false},
      {"switched off by the file", std::nullopt, {}, "release-check = false\n", false},
      {"forced although switched off", 60, {"-disable-check-release", "-check-release"}, "", true},
  };
  for (const Case& c : cases) {
    HttpsServer server(Releases("v0.3.0"));
    e2e::TempDir dir;
    // Taken before the run, so a marker renewed by the run can't be older than this.
    std::time_t now = std::time(nullptr);
    if (c.marker_age) {
      dir.write("tavo_release_checked");
      dir.set_times("tavo_release_checked", now - *c.marker_age);
    }
    if (!c.config.empty())
      dir.write("tavo.conf", c.config);
    e2e::Result result = e2e::run(Against(server, dir, c.args));
    result.err = Undated(result.err);
    // A forced check ends the run with status 0 and no usage text. The other runs go on and stop
    // at the missing target. For the marker over a day old that means the notice, then the usage
    // text, and status 1.
    bool forced = std::find(c.args.begin(), c.args.end(), "-check-release") != c.args.end();
    e2e::Expected expected{.out = forced ? "" : kNoTarget,
                           .err = (c.checks ? Notice("v0.3.0") : "") + (forced ? "" : usage),
                           .status = forced ? 0 : 1};
    EXPECT_TRUE(e2e::Matches(result, expected)) << c.name;
    EXPECT_EQ(server.requests(), c.checks ? 1 : 0) << c.name;
    // Works out from the row that the step was skipped altogether: no check expected and no marker
    // laid beforehand. The marker just under a day old has no check either, but counts as a step
    // that ran. A new switched-off row must therefore leave the marker out, or it would be
    // expected to be renewed.
    bool switched_off = !c.checks && !c.marker_age;
    if (switched_off) {
      EXPECT_EQ(MarkerTime(dir), -1) << c.name;  // the step did not run at all
    } else {
      EXPECT_GE(MarkerTime(dir), now) << c.name;  // renewed, whether or not it checked
    }
  }
}

TEST(ReleaseCheck, CertificateIsVerified) {
  HttpsServer server(Releases("v0.3.0"));
  e2e::TempDir dir;
  e2e::Command command = Against(server, dir, {"-check-release"});
  command.env.pop_back();  // no TAVO_RELEASE_CA: the test certificate is not trusted
  e2e::Result result = e2e::run(command);
  result.err = Undated(result.err);
  std::string line = "~ Get \"https://" + server.host() + kListPath +
                     "\": SSL certificate problem: self-signed certificate\n";
  // The same failure is expected twice in the log, and the run still ends normally.
  EXPECT_TRUE(e2e::Matches(result, {.err = line + line}));
  // The connection fails during the TLS handshake, before an HTTP request can be sent.
  EXPECT_EQ(server.requests(), 0);
}

TEST(ReleaseCheck, UnreachableServiceIsReportedTwice) {
  e2e::TempDir dir;
  ClosedPort closed;
  int port = closed.port();
  e2e::Command command = Tavo(dir, {"-check-release"});
  SetEnv(command, "TAVO_RELEASE_HOST", "127.0.0.1:" + std::to_string(port));
  e2e::Result result = e2e::run(command);
  // The time curl reports changes from run to run, so it is replaced by N before comparing.
  result.err = MaskNumbers(Undated(result.err), "after ", " ms");
  std::string line = "~ Get \"https://127.0.0.1:" + std::to_string(port) + kListPath +
                     "\": Failed to connect to 127.0.0.1 port " + std::to_string(port) +
                     " after N ms: Couldn't connect to server\n";
  EXPECT_TRUE(e2e::Matches(result, {.err = line + line}));
}

TEST(ReleaseCheck, SilentServiceDoesNotStallStartUp) {
  // Accepts connections and never answers.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays zero, so the system picks a free one at bind; getsockname then tells which.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // The system completes TCP connections for a listening socket by itself, up to the backlog, so
  // tavo connects although accept is never called.
  ASSERT_EQ(::listen(fd, 4), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
  int port = ntohs(address.sin_port);
  e2e::TempDir dir;
  // With a target given, the run can go on past the failed check to the missing file, which shows
  // that the check doesn't end it.
  e2e::Command command = Tavo(dir, {"-target", "kodi"});
  SetEnv(command, "TAVO_RELEASE_HOST", "127.0.0.1:" + std::to_string(port));
  // Longer than the 15 seconds allowed below, so a slow run can still finish and be measured.
  command.timeout = std::chrono::seconds(30);
  auto started = std::chrono::steady_clock::now();
  e2e::Result result = e2e::run(command);
  auto took = std::chrono::steady_clock::now() - started;
  ::close(fd);
  EXPECT_LT(took, std::chrono::seconds(15));
  result.err = Undated(result.err);
  // The connection is made, but the TLS handshake never completes: the connect limit ends it.
  std::string line = "~ Get \"https://127.0.0.1:" + std::to_string(port) + kListPath +
                     "\": SSL connection timeout\n";
  EXPECT_TRUE(e2e::Matches(result, {.out = "\033[33mYou must provide a file to serve\033[0m\n",
                                    .err = line + line + UsageFor(TAVO_BINARY),
                                    .status = 2}));
}

// The marker's name is taken by a link to another file. The run must succeed and leave that file's
// content and time alone, and the link itself must still be there afterwards.
TEST(ReleaseCheck, MarkerLinkIsNotFollowed) {
  HttpsServer server(Releases("v0.2.9"));
  e2e::TempDir dir;
  dir.write("victim", "precious");
  // A time far in the past, so that a renewal reaching the file through the link would show.
  dir.set_times("victim", 1000);
  dir.symlink(dir / "victim", "tavo_release_checked");
  e2e::Result result = e2e::run(Against(server, dir, {"-check-release"}));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(dir.read("victim"), "precious");
  struct stat status {};
  ASSERT_EQ(::stat((dir / "victim").c_str(), &status), 0);
  EXPECT_EQ(status.st_mtime, 1000);
  // The earlier stat looked at the file itself; lstat looks at the link without following it.
  ASSERT_EQ(::lstat(Marker(dir).c_str(), &status), 0);
  EXPECT_TRUE(S_ISLNK(status.st_mode));
}

}  // namespace
}  // namespace tavo::testing
