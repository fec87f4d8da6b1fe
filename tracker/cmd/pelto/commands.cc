// The program's commands and its entry.
#include "cmd/pelto/commands.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <optional>

#include "cmd/pelto/cli.h"
#include "lib/files.h"
#include "lib/json.h"
#include "lib/list.h"
#include "lib/logger.h"
#include "lib/show.h"
#include "lib/show_page.h"
#include "lib/text.h"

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

namespace {

// A listing or a page is written in one go: into a pipe, a larger pipe buffer lets it go in
// fewer turns with the reader. Where the pipe cannot grow, it is written as it is.
void GrowPipe(std::FILE* out, size_t size) {
  constexpr int kPipeSize = 1 << 20;
  struct stat st;
  int fd = ::fileno(out);
  if (size > 65536 && fd >= 0 && ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode) &&
      ::fcntl(fd, F_GETPIPE_SZ) < kPipeSize)
    (void)::fcntl(fd, F_SETPIPE_SZ, kPipeSize);
}

Result<void> Write(std::FILE* out, std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fflush(out) != 0)
    return Error{std::string("write standard output: ") + std::strerror(errno)};
  return {};
}

Result<void> WriteFully(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return Error{std::string("write standard output: ") + std::strerror(errno)};
    data += n;
    size -= static_cast<size_t>(n);
  }
  return {};
}

// Hands the whole pages of [data, data + size) to the pipe `fd` as they are, without copying
// them; returns how much went. Stops at the first refusal (a full non-blocking pipe, a pipe
// that takes no pages), leaving the rest to be written as usual; a reader gone is an error.
Result<size_t> GivePages(int fd, char* data, size_t size) {
  size_t given = 0;
  while (given < size) {
    iovec piece{.iov_base = data + given, .iov_len = size - given};
    ssize_t n = ::vmsplice(fd, &piece, 1, 0);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && errno == EPIPE)
      return Error{std::string("write standard output: ") + std::strerror(errno)};
    if (n <= 0)
      break;
    given += static_cast<size_t>(n);
  }
  return given;
}

// Writes a large listing or page, which dies with this call. Into a pipe its whole pages are
// given to the pipe rather than copied into it: the copy took most of the time of writing many
// megabytes. A given page holds what the reader reads until it has read it, so those pages
// are then dropped from this process (any later use of that memory gets fresh zeroed pages)
// and nothing here can change them. The partial pages at either end, which the allocator may
// share with other memory, are copied as usual.
Result<void> WriteOut(std::FILE* out, std::string text) {
  constexpr size_t kWorthGiving = size_t{1} << 20;
  struct stat st;
  int fd = ::fileno(out);
  if (text.size() < kWorthGiving || fd < 0 || ::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode))
    return Write(out, text);
  if (std::fflush(out) != 0)
    return Error{std::string("write standard output: ") + std::strerror(errno)};
  const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<uintptr_t>(text.data());
  const uintptr_t end = start + text.size();
  const uintptr_t first = (start + page - 1) & ~(page - 1);
  const uintptr_t last = end & ~(page - 1);
  char* pages = text.data() + (first - start);
  const size_t pages_size = last - first;
  if (Result<void> r = WriteFully(fd, text.data(), first - start); !r)
    return r;
  Result<size_t> given = GivePages(fd, pages, pages_size);
  Result<void> rest =
      given ? WriteFully(fd, pages + *given, end - first - *given) : Result<void>(given.error());
  if (::madvise(pages, pages_size, MADV_DONTNEED) != 0 && rest)
    return Error{std::string("drop the pages written out: ") + std::strerror(errno)};
  return rest;
}

// Standard input holds one snapshot; this much is already far more than one.
constexpr size_t kMaxSnapshotInput = size_t{64} << 20;

// Reads standard input a piece at a time, to at most kMaxSnapshotInput bytes.
ReadMore StandardInput(std::FILE* in) {
  return [in, read = size_t{0}](char* into, size_t size) mutable -> Result<size_t> {
    size_t n = std::fread(into, 1, size, in);
    if (n == 0 && std::ferror(in))
      return Error{std::string("read standard input: ") + std::strerror(errno)};
    if (n > kMaxSnapshotInput - read)
      return Error{"read standard input: more than " + std::to_string(kMaxSnapshotInput >> 20) +
                   " MiB, which no snapshot holds"};
    read += n;
    return n;
  };
}

// How much of the new data file is gathered before it is written out.
constexpr size_t kWriteChunk = size_t{1} << 20;

// Writes each snapshot read from the old data file straight into its replacement, so that the
// file is never held as records.
class Rewrite : public SnapshotSink {
 public:
  explicit Rewrite(Replacement& replacement) : replacement_(replacement) { Start(); }

  Result<void> Restart() override {
    Start();
    return replacement_.Restart();
  }
  Result<void> Add(Snapshot& snapshot) override {
    if (Result<void> r = writer_->Add(snapshot); !r)
      return r;
    return buffer_.size() < kWriteChunk ? Result<void>() : Flush();
  }
  // A snapshot already in the written form is copied through, not decoded and made again.
  bool TakesWrittenText() const override { return true; }
  Result<void> AddWritten(std::string_view text) override {
    writer_->AddWritten(text);
    return buffer_.size() < kWriteChunk ? Result<void>() : Flush();
  }
  // Appends the new snapshot and the end of the stream, and writes out what is left.
  Result<void> Finish(const Snapshot& snapshot) {
    if (Result<void> r = writer_->Add(snapshot); !r)
      return r;
    writer_->Finish();
    buffer_ += '\n';
    return Flush();
  }

 private:
  void Start() {
    buffer_.clear();
    // Room for a chunk and the snapshot that goes past it, made once.
    buffer_.reserve(kWriteChunk + kWriteChunk / 8);
    writer_.emplace(buffer_);
  }
  Result<void> Flush() {
    Result<void> written = replacement_.Write(buffer_);
    buffer_.clear();
    return written;
  }

  Replacement& replacement_;
  std::string buffer_;
  std::optional<StreamWriter> writer_;
};

Result<void> AppendToDataFile(const std::string& path, const Snapshot& snapshot) {
  // Locked from the reading to the renaming, so that runs started together each add theirs.
  Result<DataFile> file = DataFile::Open(path);
  if (!file)
    return file.error();
  Result<Replacement> replacement = file->Replace();
  if (!replacement)
    return replacement.error();
  Rewrite rewrite(*replacement);
  // An empty file is a stream without snapshots: `touch` makes a data file.
  ReadMore content = [&](char* into, size_t size) { return file->Read(into, size); };
  if (Result<EmptyList> read = ReadStream(content, rewrite, true); !read)
    return read.error();
  if (Result<void> r = rewrite.Finish(snapshot); !r)
    return r;
  return replacement->Commit();
}

// Collects the listing of every snapshot read.
class Listing : public SnapshotSink {
 public:
  Result<void> Restart() override {
    text.clear();
    return {};
  }
  Result<void> Add(Snapshot& snapshot) override {
    AppendListing(text, snapshot);
    return {};
  }
  std::string text;
};

}  // namespace

Result<void> Track(const TrackerRegistry& trackers, const std::string& out, const Streams& io) {
  Result<Snapshot> snapshot = trackers.NewTracker(BuildSystemName())->Snap();
  if (!snapshot)
    return snapshot.error();
  if (!out.empty())
    return AppendToDataFile(out, *snapshot);
  Result<std::string> json = EncodeSnapshotIndented(*snapshot);
  if (!json)
    return json.error();
  *json += '\n';
  return Write(io.out, *json);
}

Result<void> Show(const std::string& in, const std::string& what, const Streams& io) {
  if (in.empty()) {
    Result<Snapshot> snapshot = DecodeSnapshot(StandardInput(io.in));
    if (!snapshot)
      return snapshot.error();
    // Each window's classification as a record with its field names.
    std::string lines;
    for (const Window& window : snapshot->Windows)
      AppendClassification(lines, window.Name, {"&{App:", " SubApp:", " Title:", "}\n"});
    return Write(io.out, lines);
  }
  Result<InputFile> file = InputFile::Open(in);
  if (!file)
    return file.error();
  ReadMore content = [&](char* into, size_t size) { return file->Read(into, size); };
  // Each snapshot is listed or counted as it is read; the output is written once all of the
  // file has been read, so that a file that proves bad gives no output.
  if (what != "stats") {
    Listing listing;
    listing.text.reserve(file->size() / 2);  // about what a listing takes of its file
    if (Result<EmptyList> read = ReadStream(content, listing, false); !read)
      return read.error();
    GrowPipe(io.out, listing.text.size());
    return WriteOut(io.out, std::move(listing.text));
  }
  StatsBuilder stats;
  if (Result<EmptyList> read = ReadStream(content, stats, false); !read)
    return read.error();
  std::string page = RenderStatsPage(stats.Take());
  GrowPipe(io.out, page.size());
  return WriteOut(io.out, std::move(page));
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
    std::fprintf(io.err, "%s\n%s", text::Escaped(*parsed.error, true).c_str(), help.c_str());
    std::fflush(io.err);
    // Not 0: a mistyped command line in a schedule must not pass for a recorded snapshot.
    return 2;
  }
  const std::string& name = parsed.command->name;
  Result<void> result;
  try {
    result = name == "track"  ? Track(trackers, parsed.value("out"), io)
             : name == "show" ? Show(parsed.value("in"), parsed.value("what"), io)
                              : Dep(trackers, io);
  } catch (const std::bad_alloc&) {
    // A huge title or file under a memory limit: reported like any other failure. What the
    // command held is freed by now, the data file's replacement removed unrenamed.
    result = Error{"out of memory"};
  }
  if (result)
    return 0;
  // Messages quote file contents, tool output and names: none may act on a terminal.
  const std::string message = text::Escaped(result.error().message, true);
  std::fprintf(io.err, "%s\n", message.c_str());
  std::fflush(io.err);
  Log(message);
  return 1;
}

size_t StdinTerminalWidth() {
  winsize size{};
  if (::isatty(STDIN_FILENO) && ::ioctl(STDIN_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
    return size.ws_col;
  return 80;
}

}  // namespace pelto
