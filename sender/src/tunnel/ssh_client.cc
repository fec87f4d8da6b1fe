// Connecting, host-key checking and logging in with the SSH library.
#include "tunnel/ssh_client.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>

#include <fmt/format.h>
#include <libssh/libssh.h>

namespace tavo {
namespace {

// How long the server may take to answer a request to listen.
constexpr auto kAnswerLimit = std::chrono::seconds(30);

void FreeSession(ssh_session session) {
  ssh_disconnect(session);
  ssh_free(session);
}

// "SHA256:..." and the key type, as ssh shows a host key.
std::string Fingerprint(ssh_session session) {
  ssh_key key = nullptr;
  if (ssh_get_server_publickey(session, &key) != SSH_OK)
    return "(unknown key)";
  std::string text = ssh_key_type_to_char(ssh_key_type(key));
  unsigned char* hash = nullptr;
  size_t length = 0;
  if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) == 0) {
    char* printable = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length);
    if (printable)
      text += std::string(" ") + printable;
    ssh_string_free_char(printable);
    ssh_clean_pubkey_hash(&hash);
  }
  ssh_key_free(key);
  return text;
}

// Only a key listed, unchanged, for this host and port is trusted; an unknown one is never
// added to the file.
Status CheckHostKey(ssh_session session, const SshSettings& settings, const std::string& address) {
  std::string file = settings.known_hosts.empty()
                         ? std::string("no known hosts file (the home directory is unknown)")
                         : settings.known_hosts;
  std::string problem;
  switch (ssh_session_is_known_server(session)) {
    case SSH_KNOWN_HOSTS_OK:
      return Ok();
    case SSH_KNOWN_HOSTS_CHANGED:
      problem = "differs from the one listed in ";
      break;
    case SSH_KNOWN_HOSTS_OTHER:
      problem = "is of another type than the one listed in ";
      break;
    case SSH_KNOWN_HOSTS_UNKNOWN:
    case SSH_KNOWN_HOSTS_NOT_FOUND:
      problem = "is not listed in ";
      break;
    case SSH_KNOWN_HOSTS_ERROR:
      return Error{fmt::format("ssh: host key verification failed for {}: {}", address,
                               ssh_get_error(session))};
  }
  return Error{fmt::format("ssh: host key verification failed for {}: the server's key {} {}{}",
                           address, Fingerprint(session), problem, file)};
}

// Tries the methods in order; a refused one passes to the next.
Status LogIn(ssh_session session, const SshSettings& settings, const std::string& address) {
  for (const AuthMethod& method : settings.methods) {
    int outcome = method.kind == AuthMethod::Kind::PublicKey
                      ? ssh_userauth_publickey(session, nullptr, method.key.get())
                      : ssh_userauth_password(session, nullptr, method.password.c_str());
    if (outcome == SSH_AUTH_SUCCESS)
      return Ok();
    if (outcome == SSH_AUTH_ERROR)
      return Error{fmt::format("ssh: authentication as {} on {} failed: {}", settings.user, address,
                               ssh_get_error(session))};
  }
  return Error{
      fmt::format("ssh: unable to authenticate as {} on {}: the server refused every method tried",
                  settings.user, address)};
}

}  // namespace

std::string SshAddress(const std::string& host, int64_t port) {
  if (host.find(':') != std::string::npos)
    return fmt::format("[{}]:{}", host, port);
  return fmt::format("{}:{}", host, port);
}

Result<std::unique_ptr<SshClient>> SshClient::Connect(const SshSettings& settings,
                                                      const std::string& host, int64_t port) {
  std::string address = SshAddress(host, port);
  if (port < 1 || port > 65535)
    return Error{fmt::format("ssh: cannot connect to {}: the port is out of range", address)};
  SessionPtr session(ssh_new(), FreeSession);
  if (!session)
    return Error{"ssh: cannot create a session"};
  ssh_session raw = session.get();
  int quiet = SSH_LOG_NOLOG;
  int no = 0;
  int yes = 1;
  unsigned int port_number = static_cast<unsigned int>(port);
  // The host first: a "user@" in it would otherwise replace the user set before.
  bool set =
      ssh_options_set(raw, SSH_OPTIONS_LOG_VERBOSITY, &quiet) == SSH_OK &&
      ssh_options_set(raw, SSH_OPTIONS_PROCESS_CONFIG, &no) == SSH_OK &&
      // Small packets go at once: each forwarding request waits for its answer.
      ssh_options_set(raw, SSH_OPTIONS_NODELAY, &yes) == SSH_OK &&
      ssh_options_set(raw, SSH_OPTIONS_HOST, host.c_str()) == SSH_OK &&
      ssh_options_set(raw, SSH_OPTIONS_PORT, &port_number) == SSH_OK &&
      ssh_options_set(raw, SSH_OPTIONS_USER, settings.user.c_str()) == SSH_OK &&
      ssh_options_set(raw, SSH_OPTIONS_KNOWNHOSTS,
                      settings.known_hosts.empty() ? "/dev/null" : settings.known_hosts.c_str()) ==
          SSH_OK &&
      ssh_options_set(raw, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null") == SSH_OK;
  if (!set)
    return Error{fmt::format("ssh: cannot connect to {}: {}", address, ssh_get_error(raw))};
  if (ssh_connect(raw) != SSH_OK)
    return Error{fmt::format("ssh: cannot connect to {}: {}", address, ssh_get_error(raw))};
  if (Status trusted = CheckHostKey(raw, settings, address); !trusted)
    return Error{trusted.error()};
  if (Status in = LogIn(raw, settings, address); !in)
    return Error{in.error()};
  return std::unique_ptr<SshClient>(new SshClient(std::move(session)));
}

SshClient::~SshClient() = default;

Status SshClient::ListenForward(const std::string& address, int port) {
  ssh_session session = session_.get();
  // Each refusal comes back in two packets, the second held by the server until this side
  // acknowledges the first, which it would otherwise delay: asked for after every send, the
  // acknowledgement goes at once and a refused port is retried in a millisecond, not in 40.
  ssh_set_blocking(session, 0);
  auto deadline = std::chrono::steady_clock::now() + kAnswerLimit;
  int answer = SSH_AGAIN;
  while ((answer = ssh_channel_listen_forward(session, address.c_str(), port, nullptr)) ==
             SSH_AGAIN &&
         std::chrono::steady_clock::now() < deadline) {
    int quick = 1;
    ::setsockopt(ssh_get_fd(session), IPPROTO_TCP, TCP_QUICKACK, &quick, sizeof quick);
    pollfd ready{ssh_get_fd(session), POLLIN, 0};
    ::poll(&ready, 1, 100);
  }
  ssh_set_blocking(session, 1);
  if (answer == SSH_OK)
    return Ok();
  std::string why = answer == SSH_AGAIN ? "no answer" : ssh_get_error(session);
  return Error{
      fmt::format("ssh: the server refused to listen on {}: {}", SshAddress(address, port), why)};
}

}  // namespace tavo
