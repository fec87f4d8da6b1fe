// The sender's entry and mode dispatch.
#include "main/entry.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "base/logger.h"
#include "base/output.h"
#include "base/signals.h"
#include "base/text.h"
#include "base/version.h"
#include "http/servers.h"
#include "http/stream_server.h"
#include "kodi/jsonrpc.h"
#include "kodi/quit.h"
#include "media/paths.h"
#include "media/url_kinds.h"
#include "release/release_step.h"
#include "settings/config.h"
#include "settings/options.h"
#include "settings/usage.h"
#include "tunnel/tunnel.h"

namespace tavo {
namespace {

constexpr std::string_view kNoTarget = "\033[33mYou must provide the xbmc server address\033[0m\n";
constexpr std::string_view kNoFile = "\033[33mYou must provide a file to serve\033[0m\n";
constexpr std::string_view kOtherScheme =
    "\033[33mWarning, other scheme could be not supported by you Kodi/XBMC installation. If "
    "doesn't work, check addons and stream\033[0m";

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

Config ConfigFromOptions(const Options& options) {
  Config config;
  config.Target = options.target;
  config.Targetport = options.targetport;
  config.User = options.login;
  config.Password = options.password;
  config.Localport = options.port;
  config.Sshport = options.sshport;
  config.Sshuser = options.sshuser;
  config.Sshpassword = options.sshpass;
  config.Ssh = options.ssh;
  config.ReleaseCheck = !options.disable_check_release;
  return config;
}

// The configuration file's keys for the options the command line gave: the file sets only
// what the command line did not, as the usage text says.
KeptKeys KeysGivenOnTheCommandLine(const Options& options) {
  static constexpr std::pair<std::string_view, std::string_view> kKeyOf[] = {
      {"target", "target"},   {"targetport", "targetport"},
      {"login", "login"},     {"password", "password"},
      {"sshuser", "sshuser"}, {"sshpass", "sshpass"},
      {"sshport", "sshport"}, {"port", "localport"},
      {"ssh", "ssh"},         {"disable-check-release", "release-check"}};
  KeptKeys kept;
  for (const auto& [option, key] : kKeyOf) {
    if (options.given.contains(option))
      kept.emplace(key);
  }
  return kept;
}

// The release list's host and the certificates to trust come from the environment so that a
// local test server can stand in for the public service:
//   TAVO_RELEASE_HOST  host or host:port of the REST service (default api.github.com)
//   TAVO_RELEASE_CA    a file of CA certificates to trust instead of the system's
ReleaseSource ReleaseSourceFromEnvironment() {
  ReleaseSource source;
  if (std::string host = Environment("TAVO_RELEASE_HOST"); !host.empty())
    source.host = host;
  source.ca_file = Environment("TAVO_RELEASE_CA");
  return source;
}

std::string WorkingDirectory() {
  std::vector<char> buffer(4096);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE)
      return {};  // the path is then used as given
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

// The URL modes: one Player.Open, the reply logged, then the end of the run.
int PlayUrl(const MediaCenter& center, const std::string& body) {
  Status opened = center.Open(body);
  if (!opened)
    LogFatal(EscapeControls(opened.error()));
  // The watcher and the poll only act while the run lasts, and it ends here.
  InterruptWatcher watcher(QuitHandler(center));
  PlayerPoll poll(center);
  return 0;
}

// The SSH tunnel modes: serving the file or standard input over a reverse tunnel opened on
// the media-center host, logged in with the options' user and password.
Status TunnelMode(const Options& options, const Config& config, const MediaCenter& center,
                  const MediaFile* file) {
  SshSettings settings = NewConfig(options.sshuser, options.sshpass);
  if (file)
    return SshHTTPForward(settings, config, center, file->name, file->directory);
  return SshForwardStdin(settings, config, center);
}

}  // namespace

int SenderMain(int argc, char** argv) {
  // A peer that goes away while a file is sent to it must not end the run: the kernel's
  // file-to-socket copy has no way to ask for an error instead of the signal.
  ::signal(SIGPIPE, SIG_IGN);
  std::string program = argc > 0 ? argv[0] : "tavo";
  std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
  std::string listing = OptionListing();
  auto parsed = ParseOptions(args);
  if (auto* failure = std::get_if<OptionFailure>(&parsed)) {
    PrintErr(failure->line);
    Usage(program, listing);
    return 2;
  }
  const Options& options = std::get<Options>(parsed);
  if (options.version) {
    PrintOut(fmt::format("{}\nCompiled for {} {}\n", kAppVersion, kBuildOs, kBuildArch));
    return 0;
  }
  if (options.conf_example) {
    PrintOut(ExampleConfig());
    return 0;
  }

  Config config = ConfigFromOptions(options);
  if (auto path = CheckLocalConfigFiles(ConfigCandidates(HomeDirectory()))) {
    Status loaded = LoadLocalConfig(*path, config, KeysGivenOnTheCommandLine(options));
    if (!loaded)
      LogFatal(loaded.error());
  }
  if (options.check_release || config.ReleaseCheck) {
    RunReleaseStep(ReleaseSourceFromEnvironment(), ReleaseMarkerPath(Environment("TMPDIR")),
                   options.check_release);
    if (options.check_release)
      return 0;
  }
  if (config.Target.empty()) {
    PrintOut(kNoTarget);
    Usage(program, listing);
    return 1;
  }
  SetTarget(config);
  const MediaCenter center(config);

  std::optional<MediaFile> file;
  if (!options.stdin_stream) {
    if (options.arguments.empty()) {
      PrintOut(kNoFile);
      Usage(program, listing);
      return 2;
    }
    const std::string& media = options.arguments.front();
    if (auto link = IsYoutubeURL(media)) {
      Log("Youtube video, using youtube addon from XBMC/Kodi");
      return PlayUrl(center, YoutubeOpenBody(link->id));
    }
    if (IsOtherScheme(media)) {
      Log(kOtherScheme);
      return PlayUrl(center, PlayerOpenBody(media));
    }
    file = SplitMediaPath(media, WorkingDirectory());
  }
  // What cannot be served ends the run before the media center is told anything.
  Status servable = file ? CheckServableFile(file->directory + "/" + file->name)
                         : CheckReadableInput(STDIN_FILENO);
  if (!servable)
    LogFatal(servable.error());

  Status served = Ok();
  if (config.Ssh && !options.nossh)
    served = TunnelMode(options, config, center, file ? &*file : nullptr);
  else if (file)
    served = HttpServe(config, center, file->name, file->directory, options.port);
  else
    served = TCPServeStdin(config, center, options.port);
  // The text may carry what a peer said (an SSH server's message, a media center's error).
  if (!served)
    LogFatal(EscapeControls(served.error()));
  EndProcess(0);  // tasks beside the mode may still be waiting on the network
}

}  // namespace tavo
