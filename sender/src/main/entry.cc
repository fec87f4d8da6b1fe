// The sender's entry and mode dispatch.
#include "main/entry.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "base/logger.h"
#include "base/output.h"
#include "base/run_end.h"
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

// The process ends here only, on the task that runs the entry.
[[noreturn]] void EndProcess(int status) {
  std::fflush(stdout);
  std::_Exit(status);  // a task beside the mode may still wait on the network
}

[[noreturn]] void Fatal(std::string_view message) {
  Log(message);
  EndProcess(1);
}

// The end of a mode: the fatal line of its failure, else status 0. The text may carry what a
// peer said (an SSH server's message, a media center's error).
[[noreturn]] void Finish(const Status& outcome) {
  if (!outcome)
    Fatal(EscapeControls(outcome.error()));
  EndProcess(0);
}

// How long a server mode may still take, once the run's outcome is known, to close what it
// serves; then the process ends all the same.
constexpr auto kWindUp = std::chrono::seconds(1);

// The URL modes: one Player.Open, the reply logged, then the end of the run.
Status PlayUrl(const MediaCenter& center, const std::string& body) {
  Status opened = center.Open(body);
  if (!opened)
    return opened;
  // The watcher and the poll only act while the run lasts, and it ends here; an interrupt
  // that comes meanwhile ends it the same way, with status 0.
  RunEnd end;
  InterruptWatcher watcher(QuitHandler(center, end));
  PlayerPoll poll(center);
  return Ok();
}

// The server modes: the file or standard input, directly or over the SSH tunnel logged in
// with the record's SSH user and password. Returns when serving ends or `end` is reported to.
Status ServerMode(const Config& config, const MediaCenter& center,
                  const std::optional<MediaFile>& media, RunEnd& end) {
  if (config.Ssh) {
    SshSettings settings = NewConfig(config.Sshuser, config.Sshpassword);
    if (media)
      return SshHTTPForward(settings, config, center, media->name, media->directory, end);
    return SshForwardStdin(settings, config, center, end);
  }
  if (media)
    return HttpServe(config, center, media->name, media->directory, end);
  return TCPServeStdin(config, center, end);
}

// Runs the server mode on a task of its own and ends the run with the first of its result
// and a failure that a task beside it reports (the announcement's), which stops the mode.
[[noreturn]] void Serve(const Config& config, const MediaCenter& center,
                        const std::optional<MediaFile>& media) {
  RunEnd end;
  std::promise<void> returned;
  std::future<void> mode_returned = returned.get_future();
  auto mode = [&] {
    end.Report(ServerMode(config, center, media, end));
    returned.set_value();
  };
  try {
    // This task never returns, so what the mode refers to outlives it.
    std::thread(mode).detach();
  } catch (const std::system_error&) {
    mode();  // here then: a reported failure still stops it
  }
  Status outcome = end.Wait();
  mode_returned.wait_for(kWindUp);
  Finish(outcome);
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
      Fatal(loaded.error());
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
      Finish(PlayUrl(center, YoutubeOpenBody(link->id)));
    }
    if (IsOtherScheme(argument)) {
      Log(kOtherScheme);
      Finish(PlayUrl(center, PlayerOpenBody(argument)));
    }
    media = SplitMediaPath(argument, WorkingDirectory());
  }
  // What cannot be served ends the run before the media center is told anything.
  Status servable = media ? CheckServableFile(media->directory + "/" + media->name)
                          : CheckReadableInput(STDIN_FILENO);
  if (!servable)
    Fatal(servable.error());
  Serve(config, center, media);
}

}  // namespace tavo
