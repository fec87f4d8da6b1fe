// The local HTTPS server.
#include "support/https_server.h"

#include <stdexcept>

namespace tavo::testing {

HttpsServer::HttpsServer(std::string body, int status) {
  e2e::Command make{
      .program = "/usr/bin/openssl",
      .args = {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
               "-nodes", "-keyout", dir_ / "key.pem", "-out", dir_ / "cert.pem", "-days", "2",
               "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"},
      .env = e2e::minimal_env(),
      .stdin_null = true};
  e2e::Result made = e2e::run(make);
  if (made.status != 0)
    throw std::runtime_error("openssl req failed: " + made.err);
  std::string cert = dir_ / "cert.pem";
  std::string key = dir_ / "key.pem";
  server_ = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
  if (!server_->is_valid())
    throw std::runtime_error("the HTTPS server cannot use its certificate");
  // Body and status are captured by value because the handler outlives the constructor's
  // parameters.
  server_->Get(".*",
               [this, body, status](const httplib::Request& request, httplib::Response& response) {
                 ++requests_;
                 {
                   std::lock_guard lock(mutex_);
                   last_path_ = request.path;
                 }
                 response.status = status;
                 response.set_content(body, "application/json");
               });
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0)
    throw std::runtime_error("the HTTPS server cannot listen");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // Stopping a server that has not started listening yet would leave it listening.
  e2e::wait_until([&] { return server_->is_running(); });
}

HttpsServer::~HttpsServer() {
  // Stopping makes the listening call return; without it the join would wait forever.
  server_->stop();
  thread_.join();
}

std::string HttpsServer::host() const {
  return "127.0.0.1:" + std::to_string(port_);
}

std::string HttpsServer::last_path() const {
  std::lock_guard lock(mutex_);
  return last_path_;
}

}  // namespace tavo::testing
