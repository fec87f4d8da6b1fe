// The tunnel tests' SSH server, users and keys.
#include "support/sshd.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/netns.h"

namespace tavo::testing {
namespace {

// Sets up throwaway system users, key pairs and an sshd that tests can log in to, by running the
// system's own tools. This helper leaves the exit status to its caller; the two after it throw on
// failure, one at once and one after repeated tries. A server writes its keys and configuration to
// its own directory, starts sshd in the foreground and follows its log to learn whether it came
// up. Process information from /proc is used to find and end the sessions.
e2e::Result Run(const std::string& program, std::vector<std::string> args,
                const std::string& input = "") {
  e2e::Command command{.program = program, .args = std::move(args), .env = e2e::minimal_env()};
  command.stdin_data = input;
  return e2e::run(command);
}

void MustRun(const std::string& program, std::vector<std::string> args,
             const std::string& input = "") {
  e2e::Result result = Run(program, args, input);
  if (result.status != 0)
    throw std::runtime_error(program + " failed: " + result.err);
}

// The user database is locked while another test changes it: try again for a while.
void RunWithRetries(const std::string& program, const std::vector<std::string>& args,
                    const std::string& input = "") {
  e2e::Result result;
  // Every failure is retried, not just a locked database, so a lasting error costs 50 pauses of
  // 200 ms, about 10 seconds, before the last error text is thrown.
  for (int attempt = 0; attempt < 50; ++attempt) {
    result = Run(program, args, input);
    if (result.status == 0)
      return;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  throw std::runtime_error(program + " failed: " + result.err);
}

std::string UniqueUserName() {
  static std::atomic<int> counter{0};
  // The "x" keeps the two numbers apart: process 43 with counter 21 gives 43x21, process 432 with
  // counter 1 gives 432x1.
  return "tavossh" + std::to_string(::getpid()) + "x" + std::to_string(counter++);
}

// Drops the trailing comment of a public key line, leaving the type and the encoded key.
std::string FirstTwoFields(const std::string& line) {
  std::istringstream in(line);
  std::string type, key;
  in >> type >> key;
  return type + " " + key;
}

// A file under /proc, empty when it cannot be read: its process may end while it is read.
std::string ReadProcFile(const std::string& path) {
  std::string text;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return text;
  char buffer[4096];
  ssize_t count = 0;
  while ((count = ::read(fd, buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<size_t>(count));
  ::close(fd);
  // A read error discards the part already read, so callers never parse a cut-off file.
  return count < 0 ? std::string() : text;
}

// Every process below `root`, children before their parents are gone.
std::vector<pid_t> Descendants(pid_t root) {
  std::map<pid_t, pid_t> parents;
  if (DIR* proc = ::opendir("/proc")) {
    while (dirent* entry = ::readdir(proc)) {
      // Names that are not numbers, such as "self", convert to 0 and are skipped.
      pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
      if (pid <= 0)
        continue;
      std::string text = ReadProcFile("/proc/" + std::string(entry->d_name) + "/stat");
      // The process name stands in parentheses and may itself hold spaces or parentheses, so the
      // fields are counted from the last one. In "812 (a) b) S 700" the rest is "S 700", which
      // gives parent 700.
      size_t close = text.rfind(')');
      if (close == std::string::npos)
        continue;
      std::istringstream rest(text.substr(close + 2));
      std::string state;
      pid_t parent = 0;
      rest >> state >> parent;
      parents[pid] = parent;
    }
    ::closedir(proc);
  }
  std::vector<pid_t> found{root};
  // The list grows while it is walked, hence an index and not an iterator, which push_back could
  // invalidate. With 11 below 10 and 12 below 11, root 10 yields 10, 11, 12, and the root is then
  // removed.
  for (size_t i = 0; i < found.size(); ++i) {
    for (const auto& [pid, parent] : parents) {
      if (parent == found[i])
        found.push_back(pid);
    }
  }
  found.erase(found.begin());
  return found;
}

}  // namespace

// Has ssh-keygen write the pair to a temporary directory and returns the contents as text, so the
// caller needs no files. An empty passphrase leaves the private key unencrypted, and an empty
// format keeps the tool's default.
SshKeyPair MakeKeyPair(const KeySpec& spec) {
  e2e::TempDir dir;
  std::vector<std::string> args = {"-q", "-t", spec.type, "-N",       spec.passphrase,
                                   "-C", "",   "-f",      dir / "key"};
  if (spec.type == "rsa")
    args.insert(args.end(), {"-b", "2048"});
  if (!spec.format.empty())
    args.insert(args.end(), {"-m", spec.format});
  MustRun("/usr/bin/ssh-keygen", args);
  e2e::Result listed = Run("/usr/bin/ssh-keygen", {"-l", "-f", dir / "key.pub"});
  // The listing starts with the key size and then the fingerprint, as in "256 SHA256:...", so the
  // second field is taken.
  std::istringstream fields(listed.out);
  std::string bits, fingerprint;
  fields >> bits >> fingerprint;
  return {dir.read("key"), FirstTwoFields(dir.read("key.pub")), fingerprint};
}

TestUser::TestUser(const std::string& password, std::string name) {
  if (name.empty())
    name = UniqueUserName();
  std::string home = dir_ / "home";
  // A run that was killed leaves its users behind, and a later one may come with the same
  // process id: such a leftover is replaced.
  if (::getpwnam(name.c_str()))
    RunWithRetries("/usr/sbin/userdel", {name});
  // Checked separately and after the user, because userdel may already have removed the group, and
  // useradd refuses to create a group that exists.
  if (::getgrnam(name.c_str()))
    RunWithRetries("/usr/sbin/groupdel", {name});
  RunWithRetries("/usr/sbin/useradd", {"--no-create-home", "--home-dir", home, "--shell", "/bin/sh",
                                       "--user-group", name});
  // Looked up only now, since the numeric ids needed for chown exist once useradd is done.
  user_ = e2e::User::named(name);
  // A user without a password is locked, and sshd then refuses every way in.
  if (password.empty())
    RunWithRetries("/usr/bin/passwd", {"--delete", name});
  else
    RunWithRetries("/usr/sbin/chpasswd", {}, name + ":" + password + "\n");
  dir_.mkdir("home/.ssh", 0700);
  // The directories were made by the test process; with mode 0700 the user could not enter .ssh
  // until it owns it.
  if (::chown(home.c_str(), user_.uid, user_.gid) != 0 ||
      ::chown((home + "/.ssh").c_str(), user_.uid, user_.gid) != 0)
    throw std::runtime_error("cannot hand " + home + " to " + name);
}

TestUser::~TestUser() {
  try {
    RunWithRetries("/usr/sbin/userdel", {user_.name});
  } catch (const std::exception&) {
    // A user left behind is harmless; a throwing destructor is not.
  }
}

void TestUser::Write(const std::string& rel, const std::string& content, mode_t mode) const {
  // Only the file itself is handed over, not directories above it; the home and .ssh already
  // belong to the user.
  dir_.write("home/" + rel, content, mode);
  std::string path = dir_ / ("home/" + rel);
  if (::chown(path.c_str(), user_.uid, user_.gid) != 0)
    throw std::runtime_error("cannot hand " + path + " to " + user_.name);
}

std::optional<std::string> TestUser::Read(const std::string& rel) const {
  struct stat status {};
  // Tells a missing file, which gives nullopt, from an empty one, which gives an empty string.
  if (::stat((dir_ / ("home/" + rel)).c_str(), &status) != 0)
    return std::nullopt;
  return dir_.read("home/" + rel);
}

SshServer::SshServer(const std::string& user, const std::vector<std::string>& authorized,
                     SshdSettings settings)
    : host_key_(MakeKeyPair({.type = "ed25519"})), settings_(std::move(settings)) {
  // sshd refuses a private host key that others can read, whatever StrictModes says.
  dir_.write("host_key", host_key_.private_key, 0600);
  std::string keys;
  for (const std::string& key : authorized)
    keys += key + "\n";
  dir_.write("authorized_keys", keys);
  ::mkdir("/run/sshd", 0755);  // the privilege separation directory, made by the service
  // sshd cannot be asked to pick a port and tell it: a port that another test took since it
  // was found free is tried again with another.
  for (int attempt = 0; attempt < 20; ++attempt) {
    port_ = e2e::free_tcp_port();
    Start(user);
    // Also ends when sshd exits, so a taken port moves on to the next attempt without waiting for
    // the time limit. That is why running() is checked again below.
    bool up = e2e::wait_until([&] {
      return log().find("Server listening on") != std::string::npos || !sshd_->running();
    });
    if (up && sshd_->running())
      return;
    // Any other failure, such as a rejected configuration, would repeat on every port, so the loop
    // ends and the log is thrown.
    if (log().find("Address already in use") == std::string::npos)
      break;
  }
  throw std::runtime_error("sshd did not start: " + log());
}

// Writes the configuration for the current port and replaces the background process. log() reads
// from the new process, so an error about a busy port in an earlier attempt is not seen again.
void SshServer::Start(const std::string& user) {
  // StrictModes is off because the key file lies outside the user's home, in a directory whose
  // owner and mode sshd would otherwise check. No pid file is written, so several servers can run
  // side by side.
  std::string config = "ListenAddress " + settings_.address + ":" + std::to_string(port_) +
                       "\n"
                       "HostKey " +
                       dir_ / "host_key" +
                       "\n"
                       "PidFile none\n"
                       "AuthorizedKeysFile " +
                       dir_ / "authorized_keys" +
                       "\n"
                       "AllowUsers " +
                       user +
                       "\n"
                       "PermitRootLogin no\n"
                       "UsePAM no\n"
                       "StrictModes no\n"
                       "PubkeyAuthentication yes\n"
                       "PasswordAuthentication yes\n"
                       "KbdInteractiveAuthentication no\n"
                       "PermitEmptyPasswords " +
                       (settings_.permit_empty_passwords ? "yes" : "no") +
                       "\n"
                       "AllowTcpForwarding " +
                       settings_.forwarding +
                       "\n"
                       "GatewayPorts no\n"
                       "X11Forwarding no\n"
                       "PermitTTY no\n"
                       "PrintMotd no\n"
                       "LogLevel " +
                       settings_.log_level +
                       "\n"
                       "RekeyLimit " +
                       settings_.rekey_limit + "\n";
  // The plus sign adds the algorithm to sshd's default list; without it the list would be replaced
  // and other key types refused.
  if (settings_.accept_dsa)
    config += "PubkeyAcceptedAlgorithms +ssh-dss\n";
  dir_.write("sshd_config", config);
  // "-D" keeps sshd from detaching, so its process id stays the one started here, and "-e" sends
  // its log to the error output that log() reads.
  e2e::Command command{.program = "/usr/sbin/sshd",
                       .args = {"-D", "-e", "-f", dir_ / "sshd_config"},
                       .env = e2e::minimal_env()};
  if (settings_.ns)
    command = settings_.ns->Inside(command);
  sshd_ = std::make_unique<e2e::Background>(command);
}

SshServer::~SshServer() {
  // Must happen while the server still runs: once it is gone its sessions get another parent and
  // can no longer be found below it.
  DropConnections();
}

std::string SshServer::KnownHost() const {
  return "[" + settings_.address + "]:" + std::to_string(port_) + " " + host_key_.public_key;
}

std::string SshServer::log() const {
  return sshd_->err();
}

bool SshServer::WaitForLog(const std::string& text, std::chrono::milliseconds limit) const {
  // Searches the whole log since this sshd started, so text logged before the call matches at
  // once.
  return e2e::wait_until([&] { return log().find(text) != std::string::npos; }, limit);
}

// The server itself is not among its descendants and goes on accepting, so clients can connect
// again. The list is complete before the first kill, because ending a parent would detach its
// children from the tree.
void SshServer::DropConnections() {
  // The session processes start sessions of their own, so stopping the server alone leaves
  // them running.
  for (pid_t pid : Descendants(sshd_->pid()))
    ::kill(pid, SIGKILL);
}

}  // namespace tavo::testing
