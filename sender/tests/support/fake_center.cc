// The scripted media center.
#include "support/fake_center.h"

#include <stdexcept>

#include "e2e/e2e.h"
#include "support/netns.h"

namespace tavo::testing {

// Runs an HTTP server on its own thread that records each POST and replies with whatever the
// script returns; this default script gives an empty list when the body names the player poll and
// "OK" otherwise. The constructor binds, starts the thread and waits for it to listen, so port()
// is settled before a test uses it. Server threads and the test share the recorded requests under
// one mutex.
FakeReply FakeCenter::Idle(const RecordedRequest& request) {
  if (request.body.find("Player.GetActivePlayers") != std::string::npos)
    return {200, R"({"id":1,"jsonrpc":"2.0","result":[]})"};
  return {200, R"({"id":1,"jsonrpc":"2.0","result":"OK"})"};
}

FakeCenter::FakeCenter(Script script, const std::string& host, const NetNamespace* ns, int port)
    : script_(std::move(script)) {
  server_.Post(".*", [this](const httplib::Request& request, httplib::Response& response) {
    RecordedRequest recorded{request.method, request.path, request.get_header_value("Content-Type"),
                             request.get_header_value("Authorization"), request.body};
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(recorded);
    }
    // Called after the request is stored and with the mutex released, so a script may itself call
    // requests() and finds the current request there.
    FakeReply reply = script_(recorded);
    response.status = reply.status;
    response.set_content(reply.body, reply.content_type);
  });
  // Port 0 takes any free port, while a fixed port that is taken gives -1 and the constructor
  // throws. A socket stays in the namespace it was created in, so only the binding has to run
  // inside `ns`.
  auto bind = [&] {
    port_ = port != 0 && server_.bind_to_port(host, port) ? port
            : port == 0                                   ? server_.bind_to_any_port(host)
                                                          : -1;
  };
  if (ns)
    ns->RunInside(bind);
  else
    bind();
  if (port_ <= 0)
    throw std::runtime_error("the fake media center cannot listen on " + host);
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  // Stopping a server that has not started listening yet would leave it listening.
  e2e::wait_until([&] { return server_.is_running(); });
}

FakeCenter::~FakeCenter() {
  server_.stop();
  thread_.join();
}

std::vector<RecordedRequest> FakeCenter::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool FakeCenter::WaitForRequests(size_t count, std::chrono::milliseconds limit) {
  return e2e::wait_until([&] { return requests().size() >= count; }, limit);
}

size_t FakeCenter::CountMethod(const std::string& method) const {
  size_t count = 0;
  for (const RecordedRequest& request : requests()) {
    // The quotes make the match exact: "Player.Open" does not count a body naming "Player.OpenX".
    if (request.body.find("\"" + method + "\"") != std::string::npos)
      ++count;
  }
  return count;
}

}  // namespace tavo::testing
