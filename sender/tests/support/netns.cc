// Network namespaces for tests.
#include "support/netns.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <exception>
#include <stdexcept>
#include <thread>

namespace tavo::testing {
namespace {

// Drives the ip tool to create a named network namespace, give it devices and addresses, and
// delete it again. Setup goes through one helper that turns a failed command into an exception.
// Programs enter the namespace by having their command line wrapped, and code of the test process
// enters it on a separate thread.
constexpr const char* kIp = "/bin/ip";

void RunIp(const std::vector<std::string>& args) {
  e2e::Command command{.program = kIp, .args = args, .env = e2e::minimal_env(), .stdin_null = true};
  command.timeout = std::chrono::seconds(30);
  e2e::Result result = e2e::run(command);
  if (result.status != 0) {
    std::string line = "ip";
    for (const std::string& arg : args)
      line += " " + arg;
    throw std::runtime_error(line + " failed: " + result.err);
  }
}

}  // namespace

NetNamespace::NetNamespace() {
  static std::atomic<int> counter{0};
  // Process 4321 gets tavo-4321-0, then tavo-4321-1; the atomic counter keeps names apart when
  // threads create namespaces at once.
  name_ = "tavo-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  RunIp({"netns", "add", name_});
  Ip({"link", "set", "lo", "up"});
}

NetNamespace::~NetNamespace() {
  try {
    RunIp({"netns", "delete", name_});
  } catch (const std::exception&) {
    // Nothing more can be done about a namespace that will not go.
  }
}

void NetNamespace::Ip(const std::vector<std::string>& args) const {
  // The option must precede the subcommand: {"link", "set", "lo", "up"} becomes "ip -n NAME link
  // set lo up".
  std::vector<std::string> full = {"-n", name_};
  full.insert(full.end(), args.begin(), args.end());
  RunIp(full);
}

void NetNamespace::AddVethPair(const std::string& first,
                               const std::vector<std::string>& first_addresses,
                               const std::string& second,
                               const std::vector<std::string>& second_addresses) const {
  Ip({"link", "add", "name", first, "type", "veth", "peer", "name", second});
  auto add = [&](const std::string& device, const std::vector<std::string>& addresses) {
    for (const std::string& address : addresses) {
      // Only IPv6 addresses contain a colon. Without "nodad" such an address stays tentative for a
      // while, and binding to it fails until then.
      if (address.find(':') != std::string::npos)
        Ip({"addr", "add", address, "dev", device, "nodad"});
      else
        Ip({"addr", "add", address, "dev", device});
    }
  };
  add(first, first_addresses);
  add(second, second_addresses);
  Ip({"link", "set", first, "up"});
  Ip({"link", "set", second, "up"});
}

void NetNamespace::AddLoopbackAddress(const std::string& address) const {
  if (address.find(':') != std::string::npos)
    Ip({"addr", "add", address, "dev", "lo", "nodad"});
  else
    Ip({"addr", "add", address, "dev", "lo"});
}

e2e::Command NetNamespace::Inside(e2e::Command command) const {
  // The old program becomes an argument before it is overwritten: "/bin/x -a" turns into "/bin/ip
  // netns exec NAME /bin/x -a". The other settings of the command are kept.
  std::vector<std::string> args = {"netns", "exec", name_, command.program};
  args.insert(args.end(), command.args.begin(), command.args.end());
  command.program = kIp;
  command.args = std::move(args);
  return command;
}

void NetNamespace::RunInside(const std::function<void()>& work) const {
  // setns moves only the calling thread, so a short-lived thread leaves the caller in its own
  // namespace. An exception escaping a thread would end the process, so it is carried over and
  // rethrown after the join.
  std::exception_ptr failure;
  std::thread thread([&] {
    try {
      int fd = ::open(("/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0)
        throw std::runtime_error("cannot enter network namespace " + name_);
      ::close(fd);
      work();
    } catch (...) {
      failure = std::current_exception();
    }
  });
  thread.join();
  if (failure)
    std::rethrow_exception(failure);
}

}  // namespace tavo::testing
