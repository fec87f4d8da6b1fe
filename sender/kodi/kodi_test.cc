// tavo against a real media center: Kodi, started headless under Xvfb in a network namespace
// of the test's own, where tavo runs too. One Kodi serves every test of this binary.
#include <signal.h>

#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "e2e/e2e.h"
#include "support/netns.h"
#include "support/sshd.h"
#include "support/tavo.h"
#include "support/wav.h"

namespace tavo::testing {
namespace {

// This computer is 10.77.1.1; Kodi answers JSON-RPC on 10.77.1.9:8081 with a login.
constexpr const char* kLocal = "10.77.1.1";
constexpr const char* kKodi = "10.77.1.9";
constexpr int kKodiPort = 8081;
const std::string kOk = R"({"id":1,"jsonrpc":"2.0","result":"OK"})";

// Kodi plays into ALSA's null device, which takes the sound as fast as Kodi makes it: a tone
// of five minutes at 8 kHz keeps a player active for seconds, long enough to be seen playing.
std::string LongTone() {
  return ToneWav(120, 8000);
}

class Kodi {
 public:
  Kodi() {
    ns_.AddVethPair("tva", {std::string(kLocal) + "/24"}, "tvb", {});
    ns_.AddLoopbackAddress(std::string(kKodi) + "/32");
    // Without a sound device Kodi retries its audio output for seconds as it starts, and each
    // media waits 10 s for it before it fails; the null device opens at once.
    home_.write(".asoundrc", "pcm.!default { type null }\n");
    home_.write(".kodi/userdata/guisettings.xml",
                "<settings version=\"2\">\n"
                "  <setting id=\"services.webserver\">true</setting>\n"
                "  <setting id=\"services.webserverport\">" +
                    std::to_string(kKodiPort) +
                    "</setting>\n"
                    "  <setting id=\"services.webserverauthentication\">true</setting>\n"
                    "  <setting id=\"services.webserverusername\">kodi</setting>\n"
                    "  <setting id=\"services.webserverpassword\">secret</setting>\n"
                    "</settings>\n");
    // Xvfb picks a free display itself and says which; -noreset, so that a client leaving
    // never makes it refuse the next one while it resets.
    xvfb_ = std::make_unique<e2e::Background>(ns_.Inside(
        {.program = "/usr/bin/Xvfb",
         .args = {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"},
         .env = e2e::minimal_env()}));
    std::string display;
    if (!e2e::wait_until([&] {
          display = xvfb_->out();
          return display.find('\n') != std::string::npos;
        })) {
      why_ = "Xvfb did not start: " + xvfb_->err();
      return;
    }
    display = ":" + display.substr(0, display.find('\n'));
    std::vector<std::string> env = e2e::minimal_env();
    env.push_back("HOME=" + home_.path());
    env.push_back("DISPLAY=" + display);
    kodi_ = std::make_unique<e2e::Background>(
        ns_.Inside({.program = "/usr/bin/kodi", .args = {"--standalone"}, .env = env}));
    if (!e2e::wait_until(
            [&] {
              return Rpc(R"({"jsonrpc":"2.0","id":1,"method":"JSONRPC.Ping"})").find("pong") !=
                     std::string::npos;
            },
            std::chrono::seconds(120))) {
      why_ = "Kodi did not answer: " + kodi_->err().substr(0, 2000);
      return;
    }
    ready_ = true;
  }

  bool ready() const { return ready_; }
  const std::string& why() const { return why_; }
  const NetNamespace& ns() const { return ns_; }

  /// Posts a JSON-RPC body with the right login; the reply body, empty when none came.
  std::string Rpc(const std::string& body) const {
    std::string reply;
    ns_.RunInside([&] {
      httplib::Client client(kKodi, kKodiPort);
      client.set_basic_auth("kodi", "secret");
      client.set_connection_timeout(std::chrono::seconds(5));
      auto answer = client.Post("/jsonrpc", body, "application/json");
      reply = answer ? answer->body : "";
    });
    return reply;
  }

  /// The active players' types and the file of the first one.
  nlohmann::json ActivePlayers() const {
    auto reply = nlohmann::json::parse(
        Rpc(R"({"jsonrpc":"2.0","id":1,"method":"Player.GetActivePlayers"})"), nullptr, false);
    return reply.is_object() && reply.contains("result") ? reply["result"] : nlohmann::json();
  }

  /// Waits for an active audio player and returns the file it plays.
  std::optional<std::string> PlayingAudio() const {
    std::string file;
    bool playing = e2e::wait_until(
        [&] {
          nlohmann::json players = ActivePlayers();
          if (!players.is_array() || players.empty() || players[0].value("type", "") != "audio")
            return false;
          auto item = nlohmann::json::parse(
              Rpc(R"({"jsonrpc":"2.0","id":1,"method":"Player.GetItem",)"
                  R"("params":{"playerid":)" +
                  std::to_string(players[0].value("playerid", 0)) + R"(,"properties":["file"]}})"),
              nullptr, false);
          if (!item.is_object() || !item.contains("result"))
            return false;
          file = item["result"]["item"].value("file", "");
          return true;
        },
        std::chrono::seconds(30));
    if (!playing)
      return std::nullopt;
    return file;
  }

  void StopPlaying() const {
    nlohmann::json players = ActivePlayers();
    for (const nlohmann::json& player : players.is_array() ? players : nlohmann::json::array()) {
      Rpc(R"({"jsonrpc":"2.0","id":1,"method":"Player.Stop","params":{"playerid":)" +
          std::to_string(player.value("playerid", 0)) + "}}");
    }
    e2e::wait_until([&] {
      nlohmann::json players = ActivePlayers();
      return players.is_array() && players.empty();
    });
  }

 private:
  NetNamespace ns_;
  e2e::TempDir home_;
  std::unique_ptr<e2e::Background> xvfb_;
  std::unique_ptr<e2e::Background> kodi_;
  bool ready_ = false;
  std::string why_;
};

class WithKodi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { kodi_ = new Kodi(); }
  static void TearDownTestSuite() {
    delete kodi_;
    kodi_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(kodi_->ready()) << kodi_->why(); }
  void TearDown() override { kodi_->StopPlaying(); }

  e2e::Command Tavo(std::vector<std::string> args, const std::string& password = "secret") {
    args.insert(args.begin(), {"-disable-check-release", "-target", kKodi, "-targetport",
                               std::to_string(kKodiPort), "-login", "kodi", "-password", password});
    return kodi_->ns().Inside(testing::Tavo(dir_, std::move(args)));
  }

  static Kodi* kodi_;
  e2e::TempDir dir_;
};

Kodi* WithKodi::kodi_ = nullptr;

TEST_F(WithKodi, PlaysAServedFile) {
  dir_.write("tone one.wav", LongTone());
  e2e::Background tavo(Tavo({dir_ / "tone one.wav"}));
  auto file = kodi_->PlayingAudio();
  ASSERT_TRUE(file) << tavo.err();
  EXPECT_EQ(*file, "http://10.77.1.1:8080/tone%20one.wav");
  EXPECT_TRUE(tavo.running());
  e2e::Result result = tavo.stop();
  result.err = Undated(result.err);
  EXPECT_TRUE(e2e::Matches(
      result, {.err = "~ 10.77.1.1\n~ " + kOk + "\n", .status = -1, .signal = SIGTERM}));
}

TEST_F(WithKodi, HandsAnUrlOver) {
  // A web server of the test's own holds the media; tavo only names it.
  httplib::Server web;
  std::atomic<int> fetched{0};
  dir_.write("site/remote.wav", LongTone());
  web.set_mount_point("/", dir_ / "site");
  web.set_logger([&](const httplib::Request&, const httplib::Response&) { ++fetched; });
  // Kodi keeps an idle connection open after it stops, which would hold up the server's stop
  // for its whole keep-alive wait.
  web.set_keep_alive_max_count(1);
  int port = 0;
  kodi_->ns().RunInside([&] { port = web.bind_to_any_port(kLocal); });
  std::thread serving([&] { web.listen_after_bind(); });
  e2e::wait_until([&] { return web.is_running(); });
  std::string url = "http://10.77.1.1:" + std::to_string(port) + "/remote.wav";
  e2e::Result result = e2e::run(Tavo({url}));
  result.err = Undated(result.err);
  EXPECT_TRUE(e2e::Matches(
      result, {.err = "~ \033[33mWarning, other scheme could be not supported by you Kodi/XBMC "
                      "installation. If doesn't work, check addons and stream\033[0m\n~ " +
                      kOk + "\n"}));
  auto file = kodi_->PlayingAudio();
  EXPECT_EQ(file, url);
  EXPECT_GT(fetched, 0);
  kodi_->StopPlaying();
  web.stop();
  serving.join();
}

TEST_F(WithKodi, PlaysStandardInput) {
  const std::string tone = LongTone();
  dir_.write("input", tone);
  e2e::Command command = Tavo({"-stdin"});
  command.args.insert(command.args.begin() + 3, {"/bin/sh", "-c", "exec \"$0\" \"$@\" < input"});
  e2e::Background tavo(command);
  // Kodi opens the stream twice, to look into it and then to play it: the second
  // connection gets the stream from its start again, and Kodi plays it.
  auto file = kodi_->PlayingAudio();
  ASSERT_TRUE(file) << tavo.err();
  EXPECT_EQ(*file, "tcp://10.77.1.1:8080/");
  kodi_->StopPlaying();
  // Stopped, Kodi closes the stream; no newer connection comes, and the run ends.
  ASSERT_TRUE(e2e::wait_until([&] { return !tavo.running(); })) << tavo.err();
  e2e::Result result = tavo.stop();
  result.err = Undated(result.err);
  EXPECT_TRUE(e2e::Matches(result, {.err = "~ 10.77.1.1\n~ " + kOk + "\n"}));
}

TEST_F(WithKodi, WrongPasswordFails) {
  dir_.write("never.wav", ToneWav(1));
  e2e::Command command = Tavo({dir_ / "never.wav"}, "wrong");
  command.timeout = std::chrono::seconds(30);
  e2e::Result result = e2e::run(command);
  result.err = Undated(result.err);
  EXPECT_EQ(result.status, 1);
  // Kodi answers a wrong login with 401 and an empty body, which is logged as it is.
  EXPECT_TRUE(e2e::Matches(
      result, {.err = "~ 10.77.1.1\n~ \n~ Player.Open refused: HTTP status 401\n", .status = 1}));
}

TEST_F(WithKodi, PlaysAFileServedThroughTheSshTunnel) {
  // Kodi's host runs an SSH server; tavo logs in to it as a user of its own and opens no port
  // here: Kodi fetches from its own loopback address.
  TestUser user("tunnel password");
  SshServer server(user.name(), {}, {.ns = &kodi_->ns(), .address = kKodi});
  user.Write(".ssh/known_hosts", server.KnownHost() + "\n", 0644);
  dir_.write("tone two.wav", LongTone());
  e2e::Command command = Tavo({"-ssh", "-sshport", std::to_string(server.port()), "-sshuser",
                               user.name(), "-sshpass", "tunnel password", dir_ / "tone two.wav"});
  RunAsUser(command, user.user());
  e2e::Background tavo(command);
  auto file = kodi_->PlayingAudio();
  ASSERT_TRUE(file) << tavo.err();
  std::string log = Undated(tavo.err());
  const std::string label = "~ Listening port on raspberry:  ";
  ASSERT_TRUE(log.starts_with(label)) << log;
  std::string port = log.substr(label.size(), log.find('\n') - label.size());
  EXPECT_EQ(*file, "http://localhost:" + port + "/tone%20two.wav");
  kodi_->StopPlaying();
  // The end of the SSH connection ends the run normally.
  server.DropConnections();
  ASSERT_TRUE(e2e::wait_until([&] { return !tavo.running(); }));
  e2e::Result result = tavo.stop();
  result.err = Undated(result.err);
  EXPECT_TRUE(e2e::Matches(result, {.err = label + port + "\n~ " + kOk + "\n"}));
}

}  // namespace
}  // namespace tavo::testing
