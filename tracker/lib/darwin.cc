// The macOS tracker. osascript runs each script from its standard input; the
// scripts' log command writes to the error output, which is why both streams
// are captured together.
#include "lib/darwin.h"

#include <charconv>
#include <functional>
#include <unordered_map>

#include "lib/logger.h"
#include "lib/process.h"
#include "lib/text.h"

namespace pelto {
namespace darwin {

const std::string_view kAllWindowsScript = R"(tell application "System Events"
	repeat with proc in (every application process whose background only is false)
		set procName to name of proc
		log "PROCESS " & (unix id of proc) & ":" & procName
		try
			tell application procName
				repeat with i from 1 to (count of windows)
					log "WINDOW " & (id of window i) & ":" & (name of window i)
				end repeat
			end tell
		end try
	end repeat
end tell
)";

const std::string_view kFrontWindowScript = R"(tell application "System Events"
	set proc to first application process whose frontmost is true
	set procName to name of proc
	try
		tell application procName
			log "WINDOW " & (id of window 1) & ":" & (name of window 1)
		end tell
	on error
		log "WINDOW " & (unix id of proc) & ":" & (name of first window of proc)
	end try
end tell
)";

const std::string_view kVisibleWindowsScript =
    R"(tell application "System Events"
	repeat with proc in (every process whose visible is true)
		log "PROCESS " & (unix id of proc) & ":" & (name of proc)
		repeat with win in (every window of proc)
			log "WINDOW -1:" & (name of win)
		end repeat
	end repeat
end tell
)";

namespace {

constexpr std::string_view kProcessPrefix = "PROCESS ";
constexpr std::string_view kWindowPrefix = "WINDOW ";

// A decimal integer with an optional sign, nothing else.
Result<int64_t> ParseDecimal(std::string_view digits) {
  std::string_view number = digits.starts_with('+') ? digits.substr(1) : digits;
  std::string_view unsigned_part = number.starts_with('-') ? number.substr(1) : number;
  if (unsigned_part.empty() ||
      unsigned_part.find_first_not_of("0123456789") != std::string_view::npos)
    return Error{"parsing " + text::Quote(digits) + ": invalid syntax"};
  int64_t value = 0;
  if (std::from_chars(number.data(), number.data() + number.size(), value).ec != std::errc())
    return Error{"parsing " + text::Quote(digits) + ": value out of range"};
  return value;
}

// Where each process of a script result stands in it. Looked up once per logged line, so a
// linear search would make a long output (the tool may write megabytes) take quadratic time.
struct ProcessHash {
  size_t operator()(const process& proc) const {
    return std::hash<std::string>()(proc.name) ^ std::hash<int64_t>()(proc.id) * 31;
  }
};
using ProcessIndex = std::unordered_map<process, size_t, ProcessHash>;

processWindows& EntryOf(scriptResult& result, ProcessIndex& index, const process& proc) {
  auto [found, added] = index.try_emplace(proc, result.size());
  if (added)
    result.push_back(processWindows{.proc = proc});
  return result[found->second];
}

std::string Render(const Window& window) {
  return "{ID:" + std::to_string(window.ID) + " Desktop:" + std::to_string(window.Desktop) +
         " Name:" + window.Name + "}";
}

std::string Render(const std::vector<Window>& windows) {
  std::string out = "[";
  for (size_t i = 0; i < windows.size(); ++i)
    out += (i > 0 ? " " : "") + Render(windows[i]);
  return out + "]";
}

std::string Render(const scriptResult& result) {
  std::string out = "map[";
  for (size_t i = 0; i < result.size(); ++i) {
    const processWindows& entry = result[i];
    out += (i > 0 ? " " : "") + std::string("{name:") + entry.proc.name +
           " id:" + std::to_string(entry.proc.id) + "}:" + Render(entry.windows);
  }
  return out + "]";
}

}  // namespace

int64_t hash(std::string_view text) {
  return static_cast<int64_t>(text::Fnv1a(text));
}

windowLine parseWindowLine(std::string_view line, int64_t pid) {
  size_t colon = line.find(':');
  std::string_view id_text = line.substr(kWindowPrefix.size(), colon - kWindowPrefix.size());
  windowLine parsed{.name = std::string(line.substr(colon + 1))};
  if (Result<int64_t> id = ParseDecimal(id_text))
    parsed.id = *id;
  else
    parsed.id = hash(parsed.name + std::to_string(pid));
  return parsed;
}

Result<scriptResult> parseASOutput(std::string_view output) {
  scriptResult result;
  ProcessIndex index;
  process current;
  while (!output.empty()) {
    size_t end = output.find('\n');
    std::string_view line = output.substr(0, end);
    output.remove_prefix(end == std::string_view::npos ? output.size() : end + 1);

    // The scripts always log a ":" after the prefix; a line without one is
    // noise.
    size_t colon = line.find(':');
    if (line.starts_with(kProcessPrefix) && colon != std::string_view::npos) {
      Result<int64_t> id =
          ParseDecimal(line.substr(kProcessPrefix.size(), colon - kProcessPrefix.size()));
      if (!id)
        return id.error();
      current = process{.name = std::string(line.substr(colon + 1)), .id = *id};
      EntryOf(result, index, current).windows.clear();
    } else if (line.starts_with(kWindowPrefix) && colon != std::string_view::npos) {
      windowLine window = parseWindowLine(line, current.id);
      EntryOf(result, index, current)
          .windows.push_back(
              Window{.ID = window.id, .Desktop = 0, .Name = window.name + " - " + current.name});
    }
  }
  return result;
}

Result<scriptResult> runAS(std::string_view script) {
  ProgramOutput run = RunProgram(ProgramCall{
      .argv = {"osascript"},
      .input = std::string(script),
      .capture = Capture::StdoutAndStderr,
  });
  if (run.failure)
    return Error{"AppleScript error: " + *run.failure + ", output was:\n" + run.output};
  return parseASOutput(run.output);
}

}  // namespace darwin

std::string DarwinTracker::Deps() const {
  return "\n"
         "You will need to enable privileges for \"Terminal\" in System "
         "Preferences > Security & "
         "Privacy > Privacy > Accessibility.\n"
         "See "
         "https://support.apple.com/guide/mac-help/"
         "allow-accessibility-apps-to-access-your-mac-"
         "mh43185/mac for details.\n"
         "\n"
         "Note: this command prints out this message regardless of whether "
         "this has been done or "
         "not.\n";
}

Result<Snapshot> DarwinTracker::Snap() {
  using namespace darwin;
  Result<scriptResult> all = runAS(kAllWindowsScript);
  if (!all)
    return all.error();
  Snapshot snapshot;
  for (const processWindows& entry : *all) {
    if (entry.windows.empty()) {
      // The application did not answer: the process stands for its windows.
      snapshot.Windows.push_back(
          Window{.ID = entry.proc.id, .Desktop = 0, .Name = entry.proc.name});
    } else {
      snapshot.Windows.insert(snapshot.Windows.end(), entry.windows.begin(), entry.windows.end());
    }
  }

  Result<scriptResult> front = runAS(kFrontWindowScript);
  if (!front)
    return front.error();
  if (front->size() > 1)
    return Error{"found more than one active process: " + Render(*front)};
  if (front->size() == 1) {
    const processWindows& entry = front->front();
    if (entry.windows.size() > 1)
      return Error{"found more than one active window: " + Render(entry.windows)};
    snapshot.Active = entry.windows.size() == 1 ? entry.windows.front().ID : entry.proc.id;
  }

  Result<scriptResult> visible = runAS(kVisibleWindowsScript);
  if (!visible)
    return visible.error();
  ProcessIndex listed_at;
  for (size_t i = 0; i < all->size(); ++i)
    listed_at.emplace((*all)[i].proc, i);
  for (const processWindows& entry : *visible) {
    auto found = listed_at.find(entry.proc);
    if (found == listed_at.end() || (*all)[found->second].windows.empty()) {
      snapshot.Visible.insert(snapshot.Visible.end(), entry.windows.size(), entry.proc.id);
      continue;
    }
    // The first window of each title; each process is visible once, so this is built once.
    std::unordered_map<std::string_view, int64_t> id_of;
    for (const Window& candidate : (*all)[found->second].windows)
      id_of.try_emplace(candidate.Name, candidate.ID);
    for (const Window& window : entry.windows) {
      auto match = id_of.find(window.Name);
      if (match != id_of.end())
        snapshot.Visible.push_back(match->second);
      else
        Log("warning: window ID not found for visible window " + text::Quote(window.Name));
    }
  }

  snapshot.Time = Timestamp::Now();
  return snapshot;
}

std::unique_ptr<Tracker> NewDarwinTracker() {
  return std::make_unique<DarwinTracker>();
}

}  // namespace pelto
