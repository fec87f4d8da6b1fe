// The sender's HTTP client: JSON POSTs to the media center and the HTTPS release list.
#pragma once

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>

#include "base/result.h"

namespace tavo {

struct HttpReply {
  long status = 0;  ///< The HTTP status code.
  std::string body;
};

/// Login and password for HTTP Basic authentication.
struct BasicAuth {
  std::string user;
  std::string password;
};

/// A reply body longer than this ends the request: nothing a peer sends is kept unbounded.
inline constexpr size_t kDefaultReplyLimit = 1024 * 1024;

struct PostRequest {
  std::string url;
  std::string body;  ///< Sent as "application/json".
  std::optional<BasicAuth> auth;
  /// Aborts the request when stop is requested.
  std::stop_token stop;
  std::chrono::milliseconds connect_timeout{0};  ///< 0: the client's default.
  std::chrono::milliseconds total_timeout{0};    ///< 0: no limit.
  size_t reply_limit = kDefaultReplyLimit;
};

struct GetRequest {
  std::string url;
  std::string ca_file;  ///< Certificates to trust instead of the system's; empty for those.
  std::chrono::milliseconds connect_timeout{0};  ///< 0: the client's default.
  std::chrono::milliseconds total_timeout{0};    ///< 0: no limit.
  size_t reply_limit = kDefaultReplyLimit;
};

/// Posts the body and reads the whole reply, whatever its status. Fails when no reply came
/// within the limits, or a longer one than the limit came: 'Post "URL": reason' (the URL
/// never carries the credentials).
Result<HttpReply> HttpPost(const PostRequest& request);

/// Gets the URL, verifying certificates and following redirects (HTTPS only). Fails as
/// 'Get "URL": reason'.
Result<HttpReply> HttpGet(const GetRequest& request);

}  // namespace tavo
