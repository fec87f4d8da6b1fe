// The media center's JSON-RPC client: the request bodies, Player.Open, the player poll and
// Player.Stop.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "net/http_client.h"
#include "settings/config.h"

namespace tavo {

/// Player.Open of `file` (escaped as JSON string contents).
std::string PlayerOpenBody(std::string_view file);
/// Player.Open of the video add-on for `video_id`, which goes in escaped as a query value.
std::string YoutubeOpenBody(std::string_view video_id);
/// Player.GetActivePlayers.
std::string_view ActivePlayersBody();
/// Player.Stop of `player_id`.
std::string PlayerStopBody(int64_t player_id);

/// The address the media center is told to play: "SCHEME://HOST:PORT/" and the file name
/// escaped as a URL path (an IPv6 host in brackets).
std::string MediaUrl(std::string_view scheme, std::string_view host, int64_t port,
                     std::string_view file);

/// The reply to Player.GetActivePlayers: its "result" list, empty when the request failed or
/// the reply was not JSON.
struct ActivePlayers {
  int64_t Id = 0;
  std::string Jsonrpc;
  std::vector<nlohmann::json> Result;
};
ActivePlayers DecodeActivePlayers(std::string_view body);

/// The player id in an active-players list: the last numeric "playerid" member, cut toward
/// zero; 0 without one.
int64_t ActivePlayerId(const ActivePlayers& players);

/// Why a Player.Open reply is a refusal (not an HTTP success, or a JSON-RPC "error" member);
/// empty when it is accepted.
std::string OpenRefusal(const HttpReply& reply);

/// How long the requests to the media center and its poll may take.
struct CenterLimits {
  /// A media center that does not connect or answer in time is taken as one that cannot be
  /// reached.
  std::chrono::milliseconds connect{5000};
  std::chrono::milliseconds request{10000};
  /// Between two polls of the active players (the first comes this long after the start).
  std::chrono::milliseconds poll{1000};
};

/// The JSON-RPC endpoint of one media center, with the credentials of the record.
class MediaCenter {
 public:
  /// Talks to the record's JsonRPC endpoint within `limits`; User (when not empty) and
  /// Password authenticate every request.
  explicit MediaCenter(const Config& config, CenterLimits limits = {});

  const std::string& address() const { return address_; }
  const CenterLimits& limits() const { return limits_; }

  /// Posts Player.Open with `body`, logs the reply body, and fails when no reply came or the
  /// media center refused.
  Status Open(std::string_view body, std::stop_token stop = {}) const;

  /// Player.GetActivePlayers; an empty list when the request fails.
  ActivePlayers GetActivePlayers(std::stop_token stop = {}) const;

  /// Player.Stop of the active player; its outcome is not looked at.
  void StopActivePlayer() const;

 private:
  Result<HttpReply> Post(std::string_view body, std::stop_token stop) const;

  std::string address_;
  std::optional<BasicAuth> auth_;
  CenterLimits limits_;
};

/// Asks for the active players once a second (the first time a second after it starts; the
/// center's poll limit) and stops for good at the first answer that lists none, or when
/// destroyed.
class PlayerPoll {
 public:
  explicit PlayerPoll(const MediaCenter& center);
  PlayerPoll(const PlayerPoll&) = delete;
  PlayerPoll& operator=(const PlayerPoll&) = delete;
  /// True once a poll found no active player.
  bool finished() const;

 private:
  void Run(std::stop_token stop);

  const MediaCenter& center_;
  mutable std::mutex mutex_;
  std::condition_variable_any wake_;
  bool finished_ = false;
  std::jthread thread_;
};

}  // namespace tavo
