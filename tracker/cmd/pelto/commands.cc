// The program's commands and its entry.
#include "cmd/pelto/commands.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "cmd/pelto/cli.h"
#include "lib/files.h"
#include "lib/json.h"
#include "lib/list.h"
#include "lib/logger.h"
#include "lib/show.h"

namespace pelto {

const char* const kUsage = R"(
pelto - automatically track which applications you use and for how long.

  \|//   pelto is a simple time tracker that tracks active window names and collects
 W Y/    statistics over active, open, and visible windows. Statistics are collected
  \|  ,  into a local JSON file, which is used to generate a pretty HTML report.
   \_/
    \
     \_  pelto is a local CLI tool and does not send any data over the network.

Example usage:

  pelto dep
  pelto track -o <file>
  pelto show  -i <file> -w stats > viz.html

)";

namespace {

std::vector<cli::CommandSpec> Commands() {
  return {
      {.name = "track",
       .short_description = "record current windows",
       .long_description =
           "Record current window metadata as JSON printed to stdout or a file. If a filename "
           "is specified and the file already exists, Pelto will append the new snapshot data "
           "to the existing data.",
       .options = {{.short_name = 'o', .long_name = "out", .description = "output file"}}},
      {.name = "show",
       .short_description = "visualize data",
       .long_description = "Generate an HTML page visualizing the data from a file written to "
                           "by `pelto track`.",
       .options = {{.short_name = 'i', .long_name = "in", .description = "input file"},
                   {.short_name = 'w',
                    .long_name = "what",
                    .description = "what to show {list,stats}",
                    .default_value = "list"}}},
      {.name = "dep",
       .short_description = "dep install instructions",
       .long_description = "Show installation instructions for required external dependencies "
                           "(which vary depending on your OS and windowing system)."},
  };
}

Result<void> Write(std::FILE* out, std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fflush(out) != 0)
    return Error{std::string("write standard output: ") + std::strerror(errno)};
  return {};
}

Result<std::string> ReadAll(std::FILE* in) {
  std::string content;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0)
    content.append(buffer, n);
  if (std::ferror(in))
    return Error{std::string("read standard input: ") + std::strerror(errno)};
  return content;
}

Result<void> AppendToDataFile(const std::string& path, Snapshot snapshot) {
  Result<std::optional<std::string>> content = ReadFileIfExists(path);
  if (!content)
    return content.error();
  Stream stream;
  if (*content) {
    Result<Stream> read = DecodeStream(**content);
    if (!read)
      return read.error();
    stream = std::move(*read);
  }
  stream.Snapshots.push_back(std::move(snapshot));
  Result<std::string> json = EncodeStream(stream);
  if (!json)
    return json.error();
  return ReplaceFile(path, *json + "\n");
}

}  // namespace

Result<void> Track(const TrackerRegistry& trackers, const std::string& out, const Streams& io) {
  Result<Snapshot> snapshot = trackers.NewTracker(BuildSystemName())->Snap();
  if (!snapshot)
    return snapshot.error();
  if (!out.empty())
    return AppendToDataFile(out, std::move(*snapshot));
  Result<std::string> json = EncodeSnapshotIndented(*snapshot);
  if (!json)
    return json.error();
  return Write(io.out, *json + "\n");
}

Result<void> Show(const std::string& in, const std::string& what, const Streams& io) {
  if (in.empty()) {
    Result<std::string> input = ReadAll(io.in);
    if (!input)
      return input.error();
    Result<Snapshot> snapshot = DecodeSnapshot(*input);
    if (!snapshot)
      return snapshot.error();
    std::string lines;
    for (const Window& window : snapshot->Windows) {
      Winfo info = window.Info();
      lines += "&{App:" + info.App + " SubApp:" + info.SubApp + " Title:" + info.Title + "}\n";
    }
    return Write(io.out, lines);
  }
  Result<std::string> content = ReadFile(in);
  if (!content)
    return content.error();
  Result<Stream> stream = DecodeStream(*content);
  if (!stream)
    return stream.error();
  if (what != "stats")
    return Write(io.out, Print(*stream));
  std::ostringstream page;
  if (Result<void> r = Stats(*stream, page); !r)
    return r;
  return Write(io.out, page.str());
}

Result<void> Dep(const TrackerRegistry& trackers, const Streams& io) {
  return Write(io.out, trackers.NewTracker(BuildSystemName())->Deps() + "\n");
}

int RunPelto(const std::vector<std::string>& args, const TrackerRegistry& trackers,
             const Streams& io, size_t terminal_width) {
  const std::vector<cli::CommandSpec> commands = Commands();
  cli::Parsed parsed = cli::Parse(commands, args);
  if (parsed.error) {
    std::string help = cli::Help(commands, "pelto", kUsage, parsed.command, terminal_width);
    std::fprintf(io.err, "%s\n%s", parsed.error->c_str(), help.c_str());
    std::fflush(io.err);
    // Not 0: a mistyped command line in a schedule must not pass for a recorded snapshot.
    return 2;
  }
  const std::string& name = parsed.command->name;
  Result<void> result = name == "track"  ? Track(trackers, parsed.value("out"), io)
                        : name == "show" ? Show(parsed.value("in"), parsed.value("what"), io)
                                         : Dep(trackers, io);
  if (result)
    return 0;
  std::fprintf(io.err, "%s\n", result.error().message.c_str());
  std::fflush(io.err);
  Log(result.error().message);
  return 1;
}

size_t StdinTerminalWidth() {
  winsize size{};
  if (::isatty(STDIN_FILENO) && ::ioctl(STDIN_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
    return size.ws_col;
  return 80;
}

}  // namespace pelto
