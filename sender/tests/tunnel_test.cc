// The tunnel modes against OpenSSH's server on loopback, with the scripted media center: the
// keys and the password in their order, the host-key check, the drawn port and its retries,
// the file served and standard input streamed over forwarded connections, and the end of it
// all when the SSH connection ends.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "e2e/e2e.h"
#include "support/fake_center.h"
#include "support/pattern.h"
#include "support/sshd.h"
#include "support/tavo.h"

namespace tavo::testing {
namespace {

const std::string kOk = R"({"id":1,"jsonrpc":"2.0","result":"OK"})";
const std::string kPassword = "a good password";

// The address the media center was told to play, or "" before it was told.
std::string PlayedUrl(const FakeCenter& center) {
  const std::string file = "\"file\": \"";
  for (const RecordedRequest& request : center.requests()) {
    size_t at = request.body.find(file);
    if (request.body.find("Player.Open") == std::string::npos || at == std::string::npos)
      continue;
    at += file.size();
    return request.body.substr(at, request.body.find('"', at) - at);
  }
  return "";
}

// The decimal number in `text` that follows `before`, or -1.
int NumberAfter(const std::string& text, const std::string& before) {
  size_t at = text.find(before);
  if (at == std::string::npos)
    return -1;
  at += before.size();
  size_t end = at;
  while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])))
    ++end;
  return end > at ? std::stoi(text.substr(at, end - at)) : -1;
}

// The port of an address "SCHEME://HOST:PORT/...".
int PortIn(const std::string& url) {
  size_t scheme = url.find("://");
  size_t colon = scheme == std::string::npos ? scheme : url.find(':', scheme + 3);
  return colon == std::string::npos ? -1 : NumberAfter(url.substr(colon), ":");
}

// How often `text` occurs in `log`.
size_t Occurrences(const std::string& log, const std::string& text) {
  size_t count = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
    ++count;
  return count;
}

// Whether something listens on `port` at the IPv4 address `hex` in /proc/net/tcp's form.
bool ListensAt(const std::string& hex, int port) {
  std::ifstream table("/proc/net/tcp");
  char wanted[32];
  std::snprintf(wanted, sizeof wanted, "%s:%04X", hex.c_str(), port);
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (local == wanted && state == "0A")
      return true;
  }
  return false;
}

// Connects to 127.0.0.1:port; -1 when nothing answers.
int Connect(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Reads from `fd` to the end of the stream, or `limit` bytes, then closes it.
std::string ReadAll(int fd, size_t limit = std::string::npos) {
  std::string data;
  char buffer[65536];
  ssize_t count = 0;
  while (data.size() < limit && (count = ::read(fd, buffer, sizeof buffer)) > 0)
    data.append(buffer, static_cast<size_t>(count));
  ::close(fd);
  return data;
}

// The run with the dates of its log lines shown as "~".
e2e::Result Logged(e2e::Result result) {
  result.err = Undated(result.err);
  return result;
}

// Sends `request` to 127.0.0.1:port and returns the first line of the answer.
std::string StatusLine(int port, const std::string& request) {
  int fd = Connect(port);
  if (fd < 0 || ::write(fd, request.data(), request.size()) != ssize_t(request.size()))
    return "(no connection)";
  std::string answer;
  char c = 0;
  while (answer.find("\r\n") == std::string::npos && ::read(fd, &c, 1) == 1)
    answer += c;
  ::close(fd);
  return answer.substr(0, answer.find("\r\n"));
}

class Tunnel : public ::testing::Test {
 protected:
  // tavo in the tunnel mode as `user`, against the server at `ssh_port` (0: none given), with
  // the password and anything else in `args` before the media argument; the SSH user is
  // `user`'s unless `ssh_user` is false (then as the configuration file says).
  e2e::Command Run(const TestUser& user, int ssh_port, std::vector<std::string> args,
                   bool ssh_user = true) {
    std::vector<std::string> all = {
        "-disable-check-release",       "-target", "127.0.0.1", "-targetport",
        std::to_string(center_.port()), "-ssh"};
    if (ssh_user)
      all.insert(all.end(), {"-sshuser", user.name()});
    if (ssh_port > 0)  // else as the configuration file says
      all.insert(all.end(), {"-sshport", std::to_string(ssh_port)});
    all.insert(all.end(), args.begin(), args.end());
    e2e::Command command = Tavo(dir_, all);
    command.user = user.user();
    // The home directory comes from the user database, not from here.
    command.env.push_back("HOME=/nonexistent");
    return command;
  }

  // The same reading standard input from `input` in the test's directory.
  e2e::Command RunWithInput(const TestUser& user, int ssh_port, std::vector<std::string> args,
                            const std::string& input) {
    e2e::Command command = Run(user, ssh_port, std::move(args));
    command.args.insert(command.args.begin(), {"-c", "exec \"$0\" \"$@\" < " + input,
                                               e2e::reachable(command.program, user.user())});
    command.program = "/bin/sh";
    return command;
  }

  // Runs tavo until the media center is told what to play, then drops the SSH connection;
  // returns how tavo ended.
  e2e::Result RunUntilDropped(const e2e::Command& command, SshServer& server) {
    e2e::Background tavo(command);
    // Dropped once the reply to the announcement is logged, so that the log is the same on
    // every run.
    EXPECT_TRUE(e2e::wait_until([&] { return Announced(tavo) || !tavo.running(); })) << tavo.err();
    server.DropConnections();
    EXPECT_TRUE(e2e::wait_until([&] { return !tavo.running(); })) << "still serving";
    return tavo.stop();
  }

  // Whether the media center was told what to play and tavo logged its reply.
  bool Announced(const e2e::Background& tavo) {
    return !PlayedUrl(center_).empty() && tavo.err().find(kOk) != std::string::npos;
  }

  std::string Served(int port) {
    return "~ Listening port on raspberry:  " + std::to_string(port) + "\n~ " + kOk + "\n";
  }

  e2e::TempDir dir_;
  FakeCenter center_;
};

TEST_F(Tunnel, ServesTheFileThroughTheForwardedPortUntilTheConnectionDrops) {
  TestUser user("");
  SshKeyPair key = MakeKeyPair();
  user.Write(".ssh/id_rsa", key.private_key);
  // New keys every 256 KiB: the transfers below go on across key exchanges.
  SshServer server(user.name(), {key.public_key}, {.rekey_limit = "256K"});
  user.Write(".ssh/known_hosts", server.KnownHost() + "\n", 0644);
  const std::string content = Pattern(3 * 1024 * 1024 + 17);
  dir_.write("my film?.mkv", content);

  e2e::Background tavo(Run(user, server.port(), {dir_ / "my film?.mkv"}));
  ASSERT_TRUE(e2e::wait_until([&] { return Announced(tavo); })) << tavo.err();
  std::string url = PlayedUrl(center_);
  int port = PortIn(url);
  EXPECT_EQ(url, "http://localhost:" + std::to_string(port) + "/my%20film%3F.mkv");
  EXPECT_GE(port, 10000);
  EXPECT_LE(port, 19998);
  // Only the media-center host itself can reach the forwarded port.
  EXPECT_TRUE(ListensAt("0100007F", port));
  EXPECT_FALSE(ListensAt("00000000", port));

  httplib::Client client("127.0.0.1", port);
  auto whole = client.Get("/another/path");
  ASSERT_TRUE(whole) << httplib::to_string(whole.error());
  EXPECT_EQ(whole->status, 200);
  EXPECT_TRUE(whole->body == content) << "the file came back changed";
  std::string modified = whole->get_header_value("Last-Modified");
  EXPECT_FALSE(modified.empty());

  auto range = client.Get("/", {{"Range", "bytes=1000000-1000999"}});
  ASSERT_TRUE(range);
  EXPECT_EQ(range->status, 206);
  EXPECT_TRUE(range->body == content.substr(1000000, 1000));
  // Read by hand: the answer gives the file's length, which a client must not wait for.
  EXPECT_EQ(StatusLine(port, "GET / HTTP/1.1\r\nHost: localhost\r\nIf-Modified-Since: " + modified +
                                 "\r\n\r\n"),
            "HTTP/1.1 304 Not Modified");

  // A connection that sits idle does not hold the others up; several fetch at once.
  int idle = Connect(port);
  ASSERT_GE(idle, 0);
  std::vector<std::string> fetched(4);
  std::vector<std::thread> fetchers;
  for (std::string& body : fetched) {
    fetchers.emplace_back([&body, port] {
      httplib::Client parallel("127.0.0.1", port);
      if (auto got = parallel.Get("/"))
        body = got->body;
    });
  }
  for (std::thread& fetcher : fetchers)
    fetcher.join();
  for (const std::string& body : fetched)
    EXPECT_TRUE(body == content) << "a parallel fetch got " << body.size() << " bytes";
  ::close(idle);

  server.DropConnections();
  ASSERT_TRUE(e2e::wait_until([&] { return !tavo.running(); })) << "still serving";
  EXPECT_TRUE(e2e::Matches(Logged(tavo.stop()), {.err = "~ Added RSA key\n" + Served(port)}));
}

// What a test makes in the user's .ssh directory.
enum class KeyFile { None, Rsa, RsaPem, Ed25519, Dsa, Encrypted, Garbage, RootOnly };

std::optional<SshKeyPair> Make(KeyFile kind) {
  switch (kind) {
    case KeyFile::None:
      return std::nullopt;
    case KeyFile::Rsa:
      return MakeKeyPair();
    case KeyFile::RsaPem:
      return MakeKeyPair({.format = "PEM"});
    case KeyFile::Ed25519:
      return MakeKeyPair({.type = "ed25519"});
    case KeyFile::Dsa:
      return MakeKeyPair({.type = "dsa"});
    case KeyFile::Encrypted:
      return MakeKeyPair({.passphrase = "locked away"});
    case KeyFile::Garbage:
      return SshKeyPair{"-----BEGIN RSA PRIVATE KEY-----\nnot a key\n", "", ""};
    case KeyFile::RootOnly:
      return MakeKeyPair();
  }
  return std::nullopt;
}

struct LoginCase {
  std::string name;
  KeyFile rsa;         ///< What "id_rsa" holds.
  KeyFile dsa;         ///< What "id_dsa" holds.
  bool authorize_rsa;  ///< The server takes the key in "id_rsa".
  std::string sshpass;
  std::string log;                    ///< tavo's log lines before the port's.
  std::vector<std::string> attempts;  ///< What the server saw, as Attempts gives it.
};

// The server's account of the login, in order: each method offered ("publickey",
// "password"), each followed by "refused" or "accepted" (after the key's name in `names` for a
// key). The server needs LogLevel DEBUG1 to tell what was offered; it calls a login with an
// empty password "none", but the offer before it shows the method.
std::vector<std::string> Attempts(const std::string& log, const std::string& user,
                                  const std::map<std::string, std::string>& names) {
  const std::string offered =
      "userauth-request for user " + user + " service ssh-connection method ";
  const std::string from = " for " + user + " from 127.0.0.1 port ";
  std::vector<std::string> attempts;
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    if (size_t at = line.find(offered); at != std::string::npos) {
      std::istringstream method(line.substr(at + offered.size()));
      attempts.emplace_back();
      method >> attempts.back();
      continue;
    }
    bool failed = line.starts_with("Failed ");
    if ((!failed && !line.starts_with("Accepted ")) || line.find(from) == std::string::npos)
      continue;
    std::string outcome = failed ? "refused" : "accepted";
    // A key's line ends in "ssh2: TYPE FINGERPRINT".
    if (size_t key = line.find("ssh2: "); key != std::string::npos) {
      std::istringstream fields(line.substr(key + 6));
      std::string type, fingerprint;
      fields >> type >> fingerprint;
      auto named = names.find(fingerprint);
      outcome = (named != names.end() ? named->second : fingerprint) + " " + outcome;
    }
    attempts.push_back(outcome);
  }
  return attempts;
}

void PrintTo(const LoginCase& c, std::ostream* out) {
  *out << c.name;
}

class Login : public Tunnel, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(Login, OffersTheKeysThenThePassword) {
  const LoginCase& c = GetParam();
  // The password case with nothing given logs in with an empty password.
  TestUser user(c.sshpass);
  std::optional<SshKeyPair> rsa = Make(c.rsa);
  std::optional<SshKeyPair> dsa = Make(c.dsa);
  if (rsa)
    user.Write(".ssh/id_rsa", rsa->private_key);
  if (dsa)
    user.Write(".ssh/id_dsa", dsa->private_key);
  if (c.rsa == KeyFile::RootOnly) {
    std::string path = user.home() + "/.ssh/id_rsa";
    ASSERT_EQ(::chown(path.c_str(), 0, 0), 0);
  }
  std::vector<std::string> authorized;
  if (c.authorize_rsa)
    authorized.push_back(rsa->public_key);
  SshServer server(
      user.name(), authorized,
      {.accept_dsa = true, .permit_empty_passwords = c.sshpass.empty(), .log_level = "DEBUG1"});
  user.Write(".ssh/known_hosts", server.KnownHost() + "\n", 0644);
  dir_.write("song.wav", "RIFF");

  e2e::Result result =
      RunUntilDropped(Run(user, server.port(), {"-sshpass", c.sshpass, dir_ / "song.wav"}), server);
  int port = PortIn(PlayedUrl(center_));
  EXPECT_TRUE(e2e::Matches(Logged(result), {.err = c.log + Served(port)}));

  std::map<std::string, std::string> names;
  if (rsa)
    names[rsa->fingerprint] = "id_rsa";
  EXPECT_EQ(Attempts(server.log(), user.name(), names), c.attempts) << server.log();
}

// The DSA key is read and logged, but the SSH library of this system no longer signs with
// DSA, so it refuses to offer that key itself and the server never sees it.
INSTANTIATE_TEST_SUITE_P(
    Tunnel, Login,
    ::testing::Values(LoginCase{"RsaAndDsaKeysThenThePassword",
                                KeyFile::Rsa,
                                KeyFile::Dsa,
                                false,
                                kPassword,
                                "~ Added RSA key\n~ Added DSA key\n",
                                {"publickey", "id_rsa refused", "password", "accepted"}},
                      LoginCase{"AcceptedKeyStopsThere",
                                KeyFile::Rsa,
                                KeyFile::Dsa,
                                true,
                                kPassword,
                                "~ Added RSA key\n~ Added DSA key\n",
                                {"publickey", "id_rsa accepted"}},
                      LoginCase{"TraditionalKeyForm",
                                KeyFile::RsaPem,
                                KeyFile::None,
                                true,
                                kPassword,
                                "~ Added RSA key\n",
                                {"publickey", "id_rsa accepted"}},
                      LoginCase{"AnyKindTheReaderTakes",
                                KeyFile::Ed25519,
                                KeyFile::None,
                                true,
                                kPassword,
                                "~ Added RSA key\n",
                                {"publickey", "id_rsa accepted"}},
                      LoginCase{"EmptyPasswordStillOffered",
                                KeyFile::None,
                                KeyFile::None,
                                false,
                                "",
                                "",
                                {"password", "accepted"}},
                      LoginCase{"UnusableKeysSkipped",
                                KeyFile::Garbage,
                                KeyFile::Encrypted,
                                false,
                                kPassword,
                                "~ Unable to parse private key\n~ Unable to parse private key\n",
                                {"password", "accepted"}},
                      LoginCase{"UnreadableKeySkipped",
                                KeyFile::RootOnly,
                                KeyFile::None,
                                false,
                                kPassword,
                                "~ Unable to parse private key\n",
                                {"password", "accepted"}}),
    [](const auto& info) { return info.param.name; });

// What the user's known hosts say of the server.
enum class Known { Nothing, ThisKey, AnotherKey, AnotherType, AnotherPort };

struct RefusalCase {
  std::string name;
  Known known;
  bool keys;          ///< The user has a key the server takes.
  bool server_there;  ///< Something listens at the SSH port.
  /// The fatal line, with @PORT for the server's port, @KEY for its host key's fingerprint,
  /// @HOME for the user's home and @USER for the user's name.
  std::string line;
};

void PrintTo(const RefusalCase& c, std::ostream* out) {
  *out << c.name;
}

class Refusal : public Tunnel, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusal, EndsTheRunBeforeAnythingIsAnnounced) {
  const RefusalCase& c = GetParam();
  TestUser user(kPassword);
  SshKeyPair key = MakeKeyPair({.type = "ed25519"});
  if (c.keys)
    user.Write(".ssh/id_rsa", key.private_key);
  std::optional<SshServer> server;
  if (c.server_there)
    server.emplace(user.name(), std::vector<std::string>{key.public_key});
  ClosedPort closed;
  int port = server ? server->port() : closed.port();
  std::string prefix = "[127.0.0.1]:" + std::to_string(port) + " ";
  switch (c.known) {
    case Known::Nothing:
      break;
    case Known::ThisKey:
      user.Write(".ssh/known_hosts", server->KnownHost() + "\n", 0644);
      break;
    case Known::AnotherKey:
      user.Write(".ssh/known_hosts", prefix + MakeKeyPair({.type = "ed25519"}).public_key + "\n",
                 0644);
      break;
    case Known::AnotherType:
      user.Write(".ssh/known_hosts", prefix + MakeKeyPair().public_key + "\n", 0644);
      break;
    case Known::AnotherPort:
      user.Write(".ssh/known_hosts", "[127.0.0.1]:1 " + server->host_key().public_key + "\n", 0644);
      break;
  }
  std::optional<std::string> known_before = user.Read(".ssh/known_hosts");
  dir_.write("song.wav", "RIFF");

  e2e::Result result = e2e::run(Run(user, port, {"-sshpass", "wrong", dir_ / "song.wav"}));
  std::string line = c.line;
  auto replace = [&](const std::string& marker, const std::string& value) {
    for (size_t at = line.find(marker); at != std::string::npos; at = line.find(marker))
      line.replace(at, marker.size(), value);
  };
  replace("@PORT", std::to_string(port));
  replace("@KEY", server ? server->host_key().fingerprint : "");
  replace("@HOME", user.home());
  replace("@USER", user.name());
  std::string keys_log = c.keys ? "~ Added RSA key\n" : "";
  EXPECT_TRUE(e2e::Matches(Logged(result), {.err = keys_log + "~ " + line + "\n", .status = 1}));
  EXPECT_EQ(center_.requests().size(), 0u);
  // An unknown key is never taken on first use: the known hosts stay as they were.
  EXPECT_EQ(user.Read(".ssh/known_hosts"), known_before);
}

INSTANTIATE_TEST_SUITE_P(
    Tunnel, Refusal,
    ::testing::Values(
        RefusalCase{"UnknownHostNoKnownHostsFile", Known::Nothing, true, true,
                    "ssh: host key verification failed for 127.0.0.1:@PORT: the server's key "
                    "ssh-ed25519 @KEY is not listed in @HOME/.ssh/known_hosts"},
        RefusalCase{"KnownForAnotherPortOnly", Known::AnotherPort, true, true,
                    "ssh: host key verification failed for 127.0.0.1:@PORT: the server's key "
                    "ssh-ed25519 @KEY is not listed in @HOME/.ssh/known_hosts"},
        RefusalCase{"ChangedHostKey", Known::AnotherKey, true, true,
                    "ssh: host key verification failed for 127.0.0.1:@PORT: the server's key "
                    "ssh-ed25519 @KEY differs from the one listed in @HOME/.ssh/known_hosts"},
        RefusalCase{"HostKeyOfAnotherType", Known::AnotherType, true, true,
                    "ssh: host key verification failed for 127.0.0.1:@PORT: the server's key "
                    "ssh-ed25519 @KEY is of another type than the one listed in "
                    "@HOME/.ssh/known_hosts"},
        RefusalCase{"EveryMethodRefused", Known::ThisKey, false, true,
                    "ssh: unable to authenticate as @USER on 127.0.0.1:@PORT: the server "
                    "refused every method tried"},
        RefusalCase{"NoServer", Known::Nothing, false, false,
                    "ssh: cannot connect to 127.0.0.1:@PORT: Connection refused"}),
    [](const auto& info) { return info.param.name; });

TEST_F(Tunnel, ServerThatRefusesToForwardEndsTheRunAfterItsRetries) {
  TestUser user(kPassword);
  SshServer server(user.name(), {}, {.forwarding = "local", .log_level = "DEBUG1"});
  user.Write(".ssh/known_hosts", server.KnownHost() + "\n", 0644);
  dir_.write("song.wav", "RIFF");

  e2e::Result result =
      e2e::run(Run(user, server.port(), {"-sshpass", kPassword, dir_ / "song.wav"}));
  int drawn = NumberAfter(result.err, "Listening port on raspberry:  ");
  ASSERT_GE(drawn, 10000) << result.err;
  std::string port = std::to_string(drawn);
  EXPECT_TRUE(e2e::Matches(Logged(result),
                           {.err = "~ Listening port on raspberry:  " + port +
                                   "\n~ ssh: the server refused to listen on 127.0.0.1:" + port +
                                   ": Global request tcpip-forward failed\n",
                            .status = 1}));
  // The first request and 500 retries, each for a port of its own drawing.
  EXPECT_EQ(Occurrences(server.log(), "tcpip-forward listen 127.0.0.1 port "), 501u)
      << server.log().substr(0, 3000);
  // The media center is not sent to a port where nothing listens.
  EXPECT_EQ(center_.requests().size(), 0u);
}

TEST_F(Tunnel, ConfigurationFileGivesTheSshLoginTheCommandLineDoesNot) {
  TestUser user(kPassword);
  SshServer server(user.name(), {}, {.log_level = "DEBUG1"});
  user.Write(".ssh/known_hosts", server.KnownHost() + "\n", 0644);
  dir_.write("tavo.conf", "sshport = " + std::to_string(server.port()) +
                              "\nsshuser = " + user.name() + "\nsshpass = " + kPassword + "\n");
  dir_.write("song.wav", "RIFF");

  // No SSH option given: the file's port, user and password log in.
  e2e::Result result = RunUntilDropped(Run(user, 0, {dir_ / "song.wav"}, false), server);
  EXPECT_TRUE(e2e::Matches(Logged(result), {.err = Served(PortIn(PlayedUrl(center_)))}));
  EXPECT_EQ(Attempts(server.log(), user.name(), {}),
            (std::vector<std::string>{"password", "accepted"}));
}

TEST_F(Tunnel, CommandLineSshLoginWinsOverTheConfigurationFile) {
  TestUser user(kPassword);
  SshServer server(user.name(), {}, {.log_level = "DEBUG1"});
  user.Write(".ssh/known_hosts", server.KnownHost() + "\n", 0644);
  dir_.write("tavo.conf", "sshport = " + std::to_string(server.port()) +
                              "\nsshuser = root\nsshpass = not the password\n");
  dir_.write("song.wav", "RIFF");

  // No port given as an option: the file's is used. The options' user and password are the
  // ones that log in.
  e2e::Result result =
      RunUntilDropped(Run(user, 0, {"-sshpass", kPassword, dir_ / "song.wav"}), server);
  EXPECT_TRUE(e2e::Matches(Logged(result), {.err = Served(PortIn(PlayedUrl(center_)))}));
  EXPECT_EQ(Attempts(server.log(), user.name(), {}),
            (std::vector<std::string>{"password", "accepted"}));
}

TEST_F(Tunnel, RefusedAnnouncementEndsTheRun) {
  // A media center that refuses Player.Open, in the file mode and with an endless input.
  TestUser user(kPassword);
  SshServer server(user.name(), {});
  user.Write(".ssh/known_hosts", server.KnownHost() + "\n", 0644);
  FakeCenter refusing([](const RecordedRequest&) { return FakeReply{401, "no"}; });
  dir_.write("song.wav", "RIFF");
  struct Case {
    bool stream;
    std::string label;
  };
  for (const Case& c : {Case{false, "Listening port on raspberry:  "},
                        Case{true, "Listening port on the target:  "}}) {
    // A later -targetport wins over the one Run gives.
    std::vector<std::string> args = {"-sshpass", kPassword, "-targetport",
                                     std::to_string(refusing.port())};
    args.push_back(c.stream ? "-stdin" : dir_ / "song.wav");
    e2e::Command command = c.stream ? RunWithInput(user, server.port(), args, "/dev/zero")
                                    : Run(user, server.port(), args);
    command.timeout = std::chrono::seconds(20);
    e2e::Result result = Logged(e2e::run(command));
    int port = NumberAfter(result.err, c.label);
    EXPECT_TRUE(e2e::Matches(result, {.err = "~ " + c.label + std::to_string(port) +
                                             "\n~ no\n~ Player.Open refused: HTTP status 401\n",
                                      .status = 1}))
        << c.label;
  }
}

TEST_F(Tunnel, HashedKnownHostsEntryIsTrusted) {
  // ssh writes its known hosts hashed on Debian, among entries for other hosts.
  TestUser user(kPassword);
  SshServer server(user.name(), {});
  std::string other = "[127.0.0.1]:1 " + MakeKeyPair({.type = "ed25519"}).public_key + "\n";
  user.Write(".ssh/known_hosts", other + server.KnownHost() + "\n", 0644);
  std::string known = user.home() + "/.ssh/known_hosts";
  e2e::Result hashed = e2e::run(
      {.program = "/usr/bin/ssh-keygen", .args = {"-H", "-f", known}, .env = e2e::minimal_env()});
  ASSERT_EQ(hashed.status, 0) << hashed.err;
  ASSERT_EQ(::chmod(known.c_str(), 0644), 0);
  ASSERT_TRUE(user.Read(".ssh/known_hosts")->starts_with("|1|"));
  dir_.write("song.wav", "RIFF");

  e2e::Result result =
      RunUntilDropped(Run(user, server.port(), {"-sshpass", kPassword, dir_ / "song.wav"}), server);
  EXPECT_TRUE(e2e::Matches(Logged(result), {.err = Served(PortIn(PlayedUrl(center_)))}));
}

TEST(TestUsers, LeftoverOfTheSameNameIsReplaced) {
  // As a killed run leaves it: the user, its group and a home that is gone.
  const std::string name = "tavoleft" + std::to_string(::getpid());
  e2e::Result added = e2e::run(
      {.program = "/usr/sbin/useradd",
       .args = {"--no-create-home", "--home-dir", "/nonexistent/gone", "--user-group", name},
       .env = e2e::minimal_env()});
  ASSERT_EQ(added.status, 0) << added.err;
  TestUser user(kPassword, name);
  EXPECT_EQ(e2e::User::named(name).home, user.home());
}

class Stream : public Tunnel {
 protected:
  Stream() : server_(user_.name(), {}, {.rekey_limit = "256K"}) {
    user_.Write(".ssh/known_hosts", server_.KnownHost() + "\n", 0644);
  }

  // tavo streaming `input` once the media center has been told where to read.
  std::unique_ptr<e2e::Background> Start(const std::string& input) {
    auto tavo = std::make_unique<e2e::Background>(
        RunWithInput(user_, server_.port(), {"-sshpass", kPassword, "-stdin"}, input));
    EXPECT_TRUE(e2e::wait_until([&] { return Announced(*tavo) || !tavo->running(); }))
        << tavo->err();
    return tavo;
  }

  std::string Streamed(int port) {
    return "~ Listening port on the target:  " + std::to_string(port) + "\n~ " + kOk + "\n";
  }

  TestUser user_{kPassword};
  SshServer server_;
};

TEST_F(Stream, StandardInputGoesThroughTheTunnel) {
  const std::string content = Pattern(5 * 1024 * 1024 + 3);
  dir_.write("input", content);
  auto tavo = Start("input");
  std::string url = PlayedUrl(center_);
  int port = PortIn(url);
  EXPECT_EQ(url, "tcp://127.0.0.1:" + std::to_string(port) + "/");
  int fd = Connect(port);
  ASSERT_GE(fd, 0);
  std::string received = ReadAll(fd);
  EXPECT_TRUE(received == content)
      << "received " << received.size() << " of " << content.size() << " bytes";
  ASSERT_TRUE(e2e::wait_until([&] { return !tavo->running(); }));
  EXPECT_TRUE(e2e::Matches(Logged(tavo->stop()), {.err = Streamed(port)}));
}

TEST_F(Stream, EmptyInputClosesTheConnectionAtOnce) {
  dir_.write("input", "");
  auto tavo = Start("input");
  int port = PortIn(PlayedUrl(center_));
  int fd = Connect(port);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(ReadAll(fd), "");
  ASSERT_TRUE(e2e::wait_until([&] { return !tavo->running(); }));
  EXPECT_TRUE(e2e::Matches(Logged(tavo->stop()), {.err = Streamed(port)}));
}

TEST_F(Stream, MediaCenterThatStopsReadingEndsTheCopy) {
  auto tavo = Start("/dev/zero");
  int port = PortIn(PlayedUrl(center_));
  int fd = Connect(port);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(ReadAll(fd, 300000).substr(0, 4), std::string(4, '\0'));
  ASSERT_TRUE(e2e::wait_until([&] { return !tavo->running(); }));
  EXPECT_TRUE(e2e::Matches(Logged(tavo->stop()), {.err = Streamed(port)}));
}

TEST_F(Stream, ConnectionDroppedBeforeTheMediaCenterConnectsIsFatal) {
  auto tavo = Start("/dev/zero");
  int port = PortIn(PlayedUrl(center_));
  server_.DropConnections();
  ASSERT_TRUE(e2e::wait_until([&] { return !tavo->running(); }));
  EXPECT_TRUE(e2e::Matches(
      Logged(tavo->stop()),
      {.err = "~ Listening port on the target:  " + std::to_string(port) + "\n~ " + kOk +
              "\n~ ssh: the SSH connection ended before a forwarded connection came\n",
       .status = 1}));
}

}  // namespace
}  // namespace tavo::testing
