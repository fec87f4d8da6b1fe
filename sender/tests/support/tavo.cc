// Running tavo in the tests.
#include "support/tavo.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace tavo::testing {

e2e::Command Tavo(const e2e::TempDir& dir, std::vector<std::string> args) {
  std::vector<std::string> env = e2e::minimal_env();
  env.push_back("TMPDIR=" + dir.path());
  env.push_back("TAVO_RELEASE_HOST=127.0.0.1:9");
  e2e::Command command{.program = TAVO_BINARY,
                       .args = std::move(args),
                       .env = env,
                       .cwd = dir.path(),
                       .stdin_null = true};
  command.timeout = std::chrono::seconds(60);
  return command;
}

void RunAsUser(e2e::Command& command, const e2e::User& user, std::vector<std::string> wrappers) {
  command.args[3] = e2e::reachable(command.args[3], user);
  wrappers.insert(wrappers.begin(), {"/usr/bin/setpriv", "--reuid=" + std::to_string(user.uid),
                                     "--regid=" + std::to_string(user.gid), "--clear-groups"});
  command.args.insert(command.args.begin() + 3, wrappers.begin(), wrappers.end());
}

void SetEnv(e2e::Command& command, const std::string& name, const std::string& value) {
  std::erase_if(command.env,
                [&](const std::string& entry) { return entry.starts_with(name + "="); });
  command.env.push_back(name + "=" + value);
}

std::string Undated(const std::string& log) {
  // "dddd/dd/dd dd:dd:dd " at the start of a line.
  static constexpr std::string_view kShape = "dddd/dd/dd dd:dd:dd ";
  auto dated = [&](size_t at) {
    if (log.size() - at < kShape.size())
      return false;
    for (size_t i = 0; i < kShape.size(); ++i) {
      char c = log[at + i];
      if (kShape[i] == 'd' ? (c < '0' || c > '9') : c != kShape[i])
        return false;
    }
    return true;
  };
  std::string out;
  size_t at = 0;
  while (at < log.size()) {
    size_t end = log.find('\n', at);
    end = end == std::string::npos ? log.size() : end + 1;
    if (dated(at))
      out += "~ " + log.substr(at + kShape.size(), end - at - kShape.size());
    else
      out += log.substr(at, end - at);
    at = end;
  }
  return out;
}

std::string MaskNumbers(std::string text, const std::string& before, const std::string& after) {
  size_t at = 0;
  while ((at = text.find(before, at)) != std::string::npos) {
    size_t digits = at + before.size();
    size_t end = digits;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9')
      ++end;
    if (end > digits && text.compare(end, after.size(), after) == 0)
      text.replace(digits, end - digits, "N");
    at = digits;
  }
  return text;
}

ClosedPort::ClosedPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("cannot bind a port on 127.0.0.1");
  port_ = ntohs(address.sin_port);
}

ClosedPort::~ClosedPort() {
  ::close(fd_);
}

std::string UsageFor(const std::string& program) {
  // Written out here, not taken from the program, so that a change to it shows.
  std::string text =
      "\nUsage: @ [options] mediafile|youtubeurl|streamurl\n\n"
      "Opening external URL dosen't open local or remote port. Your media center will fetch "
      "data itself.\n\n"
      "You may be able to stream stdout -> stdin:\n\t@ [options] -stdin < file\n"
      "Or:\n\tcommand | @ [options] -stdin \n\n"
      "Using ssh option is only managed for local files.\n"
      "Default mode is HTTP mode, it opens :8080 port on your host and send message to Kodi to "
      "read from that port. So, you must configure your firewall to open that port. You can "
      "override used port with -port option.\n"
      "You can use SSH with -ssh option, @ will try to use key pair authtification, then use "
      "-sshpass to try login/password auth. With -ssh, you should change -sshuser if your Kodi "
      "user is not \"pi\" (default on raspbmc)\n"
      "To be able to authenticate without password, use the command:\n\n"
      "\tssh-copy-id USER@KODI_HOST\n\n"
      "where USER is the Kodi user (pi) and KODI_HOST the ip or hostname of Kodi host.\n\n"
      "Options:\n"
      "  -check-release=false: check for new release\n"
      "  -conf-example=false: print a configuration file example to STDOUT\n"
      "  -disable-check-release=false: disable release check\n"
      "  -login=\"\": jsonrpc login (configured in xbmc settings)\n"
      "  -nossh=false: force to not use SSH tunnel - usefull to override configuration file\n"
      "  -password=\"\": jsonrpc password (configured in xbmc settings)\n"
      "  -port=8080: local port (ignored if you use ssh option)\n"
      "  -ssh=false: use SSH Tunnelling (need ssh user and password)\n"
      "  -sshpass=\"\": ssh password\n"
      "  -sshport=22: target ssh port\n"
      "  -sshuser=\"pi\": ssh login\n"
      "  -stdin=false: read file from stdin to stream\n"
      "  -target=\"\": xbmc/kodi ip (raspbmc address, ip or hostname)\n"
      "  -targetport=80: XBMC/Kodi jsonrpc port\n"
      "  -version=false: Print the current version (v0.2.9)\n"
      "\nYou can create a configuration file in current directory, or:\n"
      "- $HOME/.config/tavo/tavo.conf\n- $HOME/.local/etc/tavo.conf\n- /etc/tavo.conf\n\n"
      "Configuration file will set default options. Using options in the command line will "
      "override configuration file\n\nThe -conf-example option prints a default configuration "
      "file.\n\n";
  // "@" stands for the program's name; the text has no "@" of its own but in USER@KODI_HOST.
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '@' && text.compare(i, 10, "@KODI_HOST") != 0)
      out += program;
    else
      out += text[i];
  }
  return out;
}

}  // namespace tavo::testing
