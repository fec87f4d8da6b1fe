// A scripted stand-in for the media center's JSON-RPC web server: it records each request
// and answers from a script, for what a real media center cannot show.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

namespace tavo::testing {

struct RecordedRequest {
  std::string method;
  std::string path;
  std::string content_type;
  std::string authorization;  ///< The Authorization header, empty when absent.
  std::string body;
};

struct FakeReply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
};

class NetNamespace;

/// Listens on `host` (inside `ns` when given) at a free port until destroyed.
class FakeCenter {
 public:
  using Script = std::function<FakeReply(const RecordedRequest&)>;
  /// The default script: "OK" for Player.Open, an empty player list for the poll.
  static FakeReply Idle(const RecordedRequest& request);

  explicit FakeCenter(Script script = Idle, const std::string& host = "127.0.0.1",
                      const NetNamespace* ns = nullptr, int port = 0);
  ~FakeCenter();
  FakeCenter(const FakeCenter&) = delete;
  FakeCenter& operator=(const FakeCenter&) = delete;

  int port() const { return port_; }
  std::vector<RecordedRequest> requests() const;
  /// Waits until at least `count` requests came; false after `limit`.
  bool WaitForRequests(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(20));
  /// The bodies of the requests so far whose body names `method`.
  size_t CountMethod(const std::string& method) const;

 private:
  Script script_;
  httplib::Server server_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<RecordedRequest> requests_;
  std::thread thread_;
};

}  // namespace tavo::testing
