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
#include "settings/merge.h"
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
// the media-center host, logged in with the record's SSH user and password.
Status TunnelMode(const Config& config, const MediaCenter& center, const MediaFile* file) {
  SshSettings settings = NewConfig(config.Sshuser, config.Sshpassword);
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

  ConfigFile file;
  if (auto path = CheckLocalConfigFiles(ConfigCandidates(HomeDirectory()))) {
    auto loaded = LoadLocalConfig(*path);
    if (!loaded)
      LogFatal(loaded.error());
    file = std::move(loaded).value();
  }
  const Config config = MergeSettings(options, file);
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
  const MediaCenter center(config);

  std::optional<MediaFile> media;
  if (!options.stdin_stream) {
    if (options.arguments.empty()) {
      PrintOut(kNoFile);
      Usage(program, listing);
      return 2;
    }
    const std::string& argument = options.arguments.front();
    if (auto link = IsYoutubeURL(argument)) {
      Log("Youtube video, using youtube addon from XBMC/Kodi");
      return PlayUrl(center, YoutubeOpenBody(link->id));
    }
    if (IsOtherScheme(argument)) {
      Log(kOtherScheme);
      return PlayUrl(center, PlayerOpenBody(argument));
    }
    media = SplitMediaPath(argument, WorkingDirectory());
  }
  // What cannot be served ends the run before the media center is told anything.
  Status servable = media ? CheckServableFile(media->directory + "/" + media->name)
                          : CheckReadableInput(STDIN_FILENO);
  if (!servable)
    LogFatal(servable.error());

  Status served = Ok();
  if (config.Ssh)
    served = TunnelMode(config, center, media ? &*media : nullptr);
  else if (media)
    served = HttpServe(config, center, media->name, media->directory);
  else
    served = TCPServeStdin(config, center);
  // The text may carry what a peer said (an SSH server's message, a media center's error).
  if (!served)
    LogFatal(EscapeControls(served.error()));
  EndProcess(0);  // tasks beside the mode may still be waiting on the network
}

}  // namespace tavo
