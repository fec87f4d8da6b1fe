// Requests to the media center's JSON-RPC interface.
#include "kodi/jsonrpc.h"

#include <cctype>
#include <cmath>

#include <fmt/format.h>

#include "base/logger.h"
#include "base/text.h"

namespace tavo {

std::string PlayerOpenBody(std::string_view file) {
  return "{\n\t\"id\":1,\"jsonrpc\":\"2.0\",\n\t\"method\":\"Player.Open\",\n\t\"params\": {\n\t\t"
         "\"item\": {\n\t\t   \"file\": \"" +
         JsonStringContents(file) + "\"\n\t\t }\n\t }\n }";
}

// The id is escaped for the query first and for the JSON string second: id&action=x becomes
// id%26action%3Dx, so it cannot add a parameter of its own.
std::string YoutubeOpenBody(std::string_view video_id) {
  return "{\"jsonrpc\": \"2.0\", \n\t\"method\": \"Player.Open\", \n\t\"params\":{\"item\": "
         "{\"file\" : \"plugin://plugin.video.youtube/?action=play_video&videoid=" +
         JsonStringContents(EscapeQueryValue(video_id)) + "\" }}, \n\t\"id\" : \"1\"}";
}

std::string_view ActivePlayersBody() {
  return "{\"id\":1, \"jsonrpc\":\"2.0\",\"method\":\"Player.GetActivePlayers\"}";
}

std::string PlayerStopBody(int64_t player_id) {
  return fmt::format(
      "{{\"id\":1,\"jsonrpc\":\"2.0\",\"method\":\"Player.Stop\",\"params\":{{\"playerid\": "
      "{}}}}}",
      player_id);
}

std::string MediaUrl(std::string_view scheme, std::string_view host, int64_t port,
                     std::string_view file) {
  return fmt::format("{}://{}:{}/{}", scheme, UrlHost(host), port, EscapeUrlPath(file));
}

ActivePlayers DecodeActivePlayers(std::string_view body) {
  // Stays empty for the failure returns while `decoded` collects the members, so a reply spoiled
  // halfway gives no half-filled list.
  ActivePlayers players;
  nlohmann::json reply = nlohmann::json::parse(body, nullptr, false);
  if (!reply.is_object())
    return players;
  // Member names match without regard to case; a member of the wrong kind spoils the reply.
  ActivePlayers decoded;
  for (const auto& [name, value] : reply.items()) {
    std::string lower = name;
    for (char& c : lower)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "id" && value.is_number_integer()) {
      decoded.Id = value.get<int64_t>();
    } else if (lower == "jsonrpc" && value.is_string()) {
      decoded.Jsonrpc = value.get<std::string>();
    } else if (lower == "result" && value.is_array()) {
      for (const nlohmann::json& item : value) {
        if (!item.is_object())
          return players;
        decoded.Result.push_back(item);
      }
    } else if ((lower == "id" || lower == "jsonrpc" || lower == "result") && !value.is_null()) {
      // Null counts as absent, but {"id":"1","result":[{"playerid":0}]} ends here without players,
      // because its id is a string.
      return players;
    }
  }
  return decoded;
}

int64_t ActivePlayerId(const ActivePlayers& players) {
  int64_t id = 0;
  for (const nlohmann::json& player : players.Result) {
    for (const auto& [name, value] : player.items()) {
      // A later numeric id replaces an earlier one: 4, then -1.5, gives -1. The cast is undefined
      // for infinity or NaN, hence the finite check.
      if (name == "playerid" && value.is_number() && std::isfinite(value.get<double>()))
        id = static_cast<int64_t>(std::trunc(value.get<double>()));
    }
  }
  return id;
}

std::string OpenRefusal(const HttpReply& reply) {
  if (reply.status < 200 || reply.status > 299)
    return fmt::format("Player.Open refused: HTTP status {}", reply.status);
  nlohmann::json body = nlohmann::json::parse(reply.body, nullptr, false);
  // A success whose body is not a JSON object is accepted; an "error" member refuses whatever its
  // value, even null.
  if (body.is_object() && body.contains("error"))
    return "Player.Open refused: " + body["error"].dump();
  return {};
}

MediaCenter::MediaCenter(const Config& config, CenterLimits limits)
    : address_(config.JsonRPC), limits_(limits) {
  if (!config.User.empty())
    auth_ = BasicAuth{config.User, config.Password};
}

Result<HttpReply> MediaCenter::Post(std::string_view body, std::stop_token stop) const {
  return HttpPost({.url = address_,
                   .body = std::string(body),
                   .auth = auth_,
                   .stop = stop,
                   .connect_timeout = limits_.connect,
                   .total_timeout = limits_.request});
}

Status MediaCenter::Open(std::string_view body, std::stop_token stop) const {
  auto reply = Post(body, stop);
  if (!reply)
    return Error{reply.error()};
  // The media center's text, as it may reach a terminal.
  Log(EscapeControls(reply.value().body));
  std::string refusal = OpenRefusal(reply.value());
  if (!refusal.empty())
    return Error{refusal};
  return Ok();
}

ActivePlayers MediaCenter::GetActivePlayers(std::stop_token stop) const {
  auto reply = Post(ActivePlayersBody(), stop);
  if (!reply)
    return {};
  return DecodeActivePlayers(reply.value().body);
}

void MediaCenter::StopActivePlayer() const {
  // Without a stop token, only the time limits bound these two requests. An empty list gives id 0,
  // and Player.Stop still goes out with it.
  int64_t id = ActivePlayerId(GetActivePlayers());
  (void)Post(PlayerStopBody(id), {});
}

// The thread is the last member: it starts once the mutex and the flag exist, and is stopped and
// joined before they go. `center` is kept by reference and must outlive the poll.
PlayerPoll::PlayerPoll(const MediaCenter& center)
    : center_(center), thread_([this](std::stop_token stop) { Run(stop); }) {}

bool PlayerPoll::finished() const {
  std::lock_guard lock(mutex_);
  return finished_;
}

void PlayerPoll::Run(std::stop_token stop) {
  auto next = std::chrono::steady_clock::now();
  while (true) {
    // Deadlines count from the start, so request time adds no drift. With a 1000 ms poll, a
    // request lasting from 1000 to 2500 finds the 2000 deadline past, and the next goes out at
    // once.
    next += center_.limits().poll;
    {
      std::unique_lock lock(mutex_);
      // The predicate is never true, so the wait returns false on deadline and stop alike; the
      // stop check tells them apart. The lock is released before the request, so finished() does
      // not wait for the network.
      if (wake_.wait_until(lock, stop, next, [] { return false; }) || stop.stop_requested())
        return;
    }
    ActivePlayers players = center_.GetActivePlayers(stop);
    // A request cut short by the stop can look like an empty list, which must not be recorded as a
    // finished player.
    if (stop.stop_requested())
      return;
    if (players.Result.empty()) {
      std::lock_guard lock(mutex_);
      finished_ = true;
      return;
    }
  }
}

}  // namespace tavo
