#include "kodi/jsonrpc.h"

#include <atomic>

#include <gtest/gtest.h>

#include "e2e/e2e.h"
#include "settings/merge.h"
#include "support/fake_center.h"
#include "support/tavo.h"

namespace tavo {
namespace {

TEST(JsonRpcBodies, ByteForByte) {
  // The body is not a format string: "%s" stands for any two characters that need no escaping,
  // which leaves 104 fixed bytes of the 106.
  std::string open = PlayerOpenBody("%s");
  EXPECT_EQ(open,
            "{\n\t\"id\":1,\"jsonrpc\":\"2.0\",\n\t\"method\":\"Player.Open\",\n\t\"params\": {\n"
            "\t\t\"item\": {\n\t\t   \"file\": \"%s\"\n\t\t }\n\t }\n }");
  EXPECT_EQ(open.size(), 106u);
  std::string youtube = YoutubeOpenBody("");
  EXPECT_EQ(youtube,
            "{\"jsonrpc\": \"2.0\", \n\t\"method\": \"Player.Open\", \n\t\"params\":{\"item\": "
            "{\"file\" : \"plugin://plugin.video.youtube/?action=play_video&videoid=\" }}, \n\t"
            "\"id\" : \"1\"}");
  EXPECT_EQ(youtube.size() + 2, 155u);
  EXPECT_EQ(ActivePlayersBody(),
            "{\"id\":1, \"jsonrpc\":\"2.0\",\"method\":\"Player.GetActivePlayers\"}");
  EXPECT_EQ(ActivePlayersBody().size(), 60u);
  EXPECT_EQ(
      PlayerStopBody(3),
      "{\"id\":1,\"jsonrpc\":\"2.0\",\"method\":\"Player.Stop\",\"params\":{\"playerid\": 3}}");
  EXPECT_EQ(PlayerStopBody(0).size() + 1, 73u);
}

TEST(JsonRpcBodies, EscapedValues) {
  EXPECT_NE(
      PlayerOpenBody("http://x/\"quoted\"\\").find("\"file\": \"http://x/\\\"quoted\\\"\\\\\"\n"),
      std::string::npos);
  // Parsing throws on a raw quote or control character inside a string, so the round trip proves
  // both the escaping and the value.
  auto parsed = nlohmann::json::parse(PlayerOpenBody("a\"b\n\x01"));
  EXPECT_EQ(parsed["params"]["item"]["file"], "a\"b\n\x01");
  auto youtube = nlohmann::json::parse(YoutubeOpenBody("id&action=evil\""));
  EXPECT_EQ(youtube["params"]["item"]["file"],
            "plugin://plugin.video.youtube/?action=play_video&videoid=id%26action%3Devil%22");
}

TEST(MediaUrls, Forms) {
  // A bare "?" would start the query and cut the file name short; "&" and "=" have no such role in
  // a path and stay as they are.
  EXPECT_EQ(MediaUrl("http", "192.168.1.7", 8080, "my film?.mkv"),
            "http://192.168.1.7:8080/my%20film%3F.mkv");
  EXPECT_EQ(MediaUrl("http", "10.0.0.1", 8080, "a&b=c.mp3"), "http://10.0.0.1:8080/a&b=c.mp3");
  EXPECT_EQ(MediaUrl("tcp", "10.0.0.1", 9000, ""), "tcp://10.0.0.1:9000/");
  EXPECT_EQ(MediaUrl("tcp", "fd00::7", 9000, ""), "tcp://[fd00::7]:9000/");
}

TEST(ActivePlayers, Decoding) {
  struct Case {
    std::string body;
    size_t players;
    int64_t id;
  };
  // In the second row 2.9 is cut to 2, and the text id and the missing one leave it alone, though
  // all three entries count. The two rows with -1.5 differ only in order, and the last id wins. In
  // [1,2] the first entry that is not an object drops the whole reply.
  const std::vector<Case> cases = {
      {R"({"id":1,"jsonrpc":"2.0","result":[{"playerid":1,"type":"audio"}]})", 1, 1},
      {R"({"ID":1,"Result":[{"playerid":2.9},{"playerid":"x"},{"type":"video"}]})", 3, 2},
      {R"({"result":[{"playerid":-1.5},{"playerid":4}]})", 2, 4},
      {R"({"result":[{"playerid":4},{"playerid":-1.5}]})", 2, -1},
      {R"({"result":[]})", 0, 0},
      {R"({"result":"OK"})", 0, 0},
      {R"({"result":[1,2]})", 0, 0},
      {"<html>not json</html>", 0, 0},
      {"", 0, 0},
  };
  for (const Case& c : cases) {
    ActivePlayers players = DecodeActivePlayers(c.body);
    EXPECT_EQ(players.Result.size(), c.players) << c.body;
    // Id 0 also means that no id was found, so it says little without the count above.
    EXPECT_EQ(ActivePlayerId(players), c.id) << c.body;
  }
}

TEST(OpenRefusal, StatusAndErrorMember) {
  EXPECT_EQ(OpenRefusal({200, R"({"id":1,"result":"OK"})"}), "");
  EXPECT_EQ(OpenRefusal({200, "not json"}), "");
  EXPECT_EQ(OpenRefusal({401, ""}), "Player.Open refused: HTTP status 401");
  EXPECT_EQ(OpenRefusal({200, R"({"error":{"code":-32602,"message":"Invalid params."}})"}),
            R"(Player.Open refused: {"code":-32602,"message":"Invalid params."})");
}

// The tests shorten the poll's second and the requests' limits.
constexpr CenterLimits kShort{.connect = std::chrono::milliseconds(2000),
                              .request = std::chrono::milliseconds(300),
                              .poll = std::chrono::milliseconds(20)};

TEST(PlayerPoll, EndsForGoodAtTheFirstPollThatFindsNoPlayer) {
  std::atomic<int> polls{0};
  testing::FakeCenter center([&](const testing::RecordedRequest&) -> testing::FakeReply {
    // Requests one to three list a player and the fourth lists none, hence the four counted below.
    // The player's id is 0, so a poll that judged by the id instead of the list would end too
    // early.
    return {200, ++polls <= 3 ? R"({"id":1,"result":[{"playerid":0,"type":"audio"}]})"
                              : R"({"id":1,"result":[]})"};
  });
  Config config{.JsonRPC = JsonRpcAddress("127.0.0.1", center.port())};
  MediaCenter media_center(config, kShort);
  PlayerPoll poll(media_center);
  ASSERT_TRUE(e2e::wait_until([&] { return poll.finished(); }, std::chrono::seconds(20)));
  // Polled while something played; the poll's task has ended with the first answer that
  // lists nothing: no request can follow it.
  EXPECT_EQ(center.CountMethod("Player.GetActivePlayers"), 4u);
  EXPECT_EQ(center.requests().size(), 4u);
}

TEST(MediaCenter, ACenterThatNeverAnswersIsGivenUpOn) {
  // Takes the request and says nothing until the test ends.
  std::atomic<bool> done{false};
  testing::FakeCenter center([&](const testing::RecordedRequest&) -> testing::FakeReply {
    e2e::wait_until([&] { return done.load(); });
    return {200, "{}"};
  });
  MediaCenter media_center({.JsonRPC = JsonRpcAddress("127.0.0.1", center.port())}, kShort);
  Status opened = media_center.Open(PlayerOpenBody("http://10.0.0.1:8080/x"));
  // Lets the handler go before the assertion, which leaves the test at once on failure while the
  // handler would still be waiting for the flag.
  done = true;
  ASSERT_FALSE(opened);
  // Elapsed time and byte count vary from run to run, so both become N before the text is
  // compared; the inner call masks the time.
  std::string masked = testing::MaskNumbers(
      testing::MaskNumbers(opened.error(), "after ", " milliseconds"), "with ", " bytes");
  EXPECT_EQ(masked,
            "Post \"http://127.0.0.1:" + std::to_string(center.port()) +
                "/jsonrpc\": Operation timed out after N milliseconds with N bytes received");
  // Given up at the request limit set here (the client's clock may count a little under
  // it), not at the default.
  size_t after = opened.error().find("after ") + 6;
  // The 6 skips "after " itself, and stol stops at the space behind the digits: "after 300
  // milliseconds" gives 300, well below the default of 10000.
  long waited = std::stol(opened.error().substr(after));
  EXPECT_LT(waited, CenterLimits{}.request.count());
}

}  // namespace
}  // namespace tavo
