// A local HTTPS server with a certificate made for the test, standing in for the public
// code-hosting service's release list.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <httplib.h>

#include "e2e/e2e.h"

namespace tavo::testing {

/// Serves `body` with `status` to every GET on 127.0.0.1 at a free port.
class HttpsServer {
 public:
  explicit HttpsServer(std::string body, int status = 200);
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  /// "127.0.0.1:PORT", for TAVO_RELEASE_HOST.
  std::string host() const;
  /// The certificate to trust (it signs itself), for TAVO_RELEASE_CA.
  std::string certificate() const { return dir_ / "cert.pem"; }
  int requests() const { return requests_; }
  std::string last_path() const;

 private:
  e2e::TempDir dir_;
  std::unique_ptr<httplib::SSLServer> server_;
  int port_ = 0;
  std::atomic<int> requests_{0};
  mutable std::mutex mutex_;
  std::string last_path_;
  std::thread thread_;
};

}  // namespace tavo::testing
