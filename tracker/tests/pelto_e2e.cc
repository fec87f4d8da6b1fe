// Helpers of pelto's end-to-end tests.
#include "pelto_e2e.h"

#include <dirent.h>
#include <re2/re2.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace pelto_test {

// Runs pelto and supplies both the input and the expected text for its tests. FakeTools writes one
// shell script under four tool names; each run logs its command line in "calls", then prints the
// stored output and exits with the stored status. Answers must therefore be in place before Pelto
// starts, and Calls is read afterwards. Masked removes what differs between runs, so that results
// can be compared as whole strings.
e2e::Result Pelto(std::vector<std::string> args, std::vector<std::string> env,
                  std::string stdin_data) {
  e2e::Command command{.program = PELTO_BINARY, .args = std::move(args), .env = std::move(env)};
  command.stdin_data = std::move(stdin_data);
  return e2e::run(command);
}

std::string Masked(std::string_view text) {
  // A time of any other shape stays unmasked and makes the comparison fail. Group 1 keeps the
  // blank of indented JSON and group 3 the zone: "Time": "2024-01-02T03:04:05.6+02:00" becomes
  // "Time": "TIME +02:00". The pattern contains )" itself, hence the raw string delimiter.
  static const RE2 time(
      R"re("Time":( ?)"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(\.[0-9]{1,9})?(Z|[+-][0-9]{2}:[0-9]{2})")re");
  // (?m) lets ^ match at every line start, not just at the start of the text.
  static const RE2 prefix(R"re((?m)^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} )re");
  std::string out(text);
  RE2::GlobalReplace(&out, time, R"("Time":\1"TIME \3")");
  RE2::GlobalReplace(&out, prefix, "DATE ");
  return out;
}

std::string Twice(std::string_view message) {
  // "x" gives "x\nDATE x\n", while "x\n" gives "x\n\nDATE x\n": the direct copy gets a line break
  // in either case.
  std::string logged = "DATE " + std::string(message);
  if (!logged.ends_with('\n'))
    logged += '\n';  // the logger ends each line once
  return std::string(message) + "\n" + logged;
}

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr)
    throw std::runtime_error("cannot list " + dir);
  while (dirent* e = ::readdir(d)) {
    if (std::string name = e->d_name; name != "." && name != "..")
      names.push_back(name);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

bool ProcessEnded(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line))
    return true;
  // The name may contain ')' too, so the last one counts; the state letter is two characters
  // further on.
  size_t close = line.rfind(')');  // the state follows the name in parentheses
  return close != std::string::npos && line.compare(close + 2, 1, "Z") == 0;
}

std::string Xwininfo(long x, long y, long width, long height) {
  return "\nxwininfo: Window id: 0x1 \"w\"\n\n"
         "  Absolute upper-left X:  " +
         std::to_string(x) + "\n" + "  Absolute upper-left Y:  " + std::to_string(y) + "\n" +
         "  Relative upper-left X:  1\n  Relative upper-left Y:  20\n" +
         "  Width: " + std::to_string(width) + "\n  Height: " + std::to_string(height) + "\n" +
         "  Depth: 24\n  Border width: 0\n  Map State: IsViewable\n";
}

FakeTools::FakeTools() {
  dir_.mkdir("bin");
  dir_.mkdir("answers");
  dir_.write("calls", "");
  dir_.symlink("/bin/bash", "bin/bash");
  dir_.symlink("/bin/grep", "bin/grep");
  // The key is the tool's base name plus, if there are arguments, a blank and the arguments:
  // "wmctrl -l", but plain "xdpyinfo". It is logged before the lookup, so calls without an answer
  // are logged too. cat needs its full path because PATH holds no cat.
  const std::string script =
      "#!/bin/sh\n"
      "key=\"${0##*/}${*:+ $*}\"\n"
      "printf '%s\\n' \"$key\" >> '" +
      dir_ / "calls" +
      "'\n"
      "answer='" +
      dir_ / "answers" +
      "'/\"$key\"\n"
      "[ -f \"$answer.out\" ] || { echo \"no answer for $key\" >&2; exit 1; }\n"
      "/bin/cat \"$answer.out\"\n"
      "exit \"$(/bin/cat \"$answer.status\")\"\n";
  for (const char* tool : {"xdpyinfo", "wmctrl", "xwininfo", "xdotool"})
    dir_.write(std::string("bin/") + tool, script, 0755);
  Answer("xdpyinfo", "screen #0:\n  dimensions:    1024x768 pixels (260x195 millimeters)\n");
  Answer("wmctrl -l", "");
  Answer("wmctrl -d", "0  * DG: 1024x768  VP: 0,0  WA: 0,0 1024x768  desktop 1\n");
  Answer("xdotool getactivewindow", "0\n");
}

void FakeTools::Answer(const std::string& command, std::string_view output, int status) {
  dir_.write("answers/" + command + ".out", output);
  dir_.write("answers/" + command + ".status", std::to_string(status));
}

void FakeTools::Remove(const std::string& tool) {
  ::unlink((dir_ / ("bin/" + tool)).c_str());
}

void FakeTools::Replace(const std::string& tool, const std::string& script) {
  // The new script replaces the logging one, so Calls no longer shows this tool.
  dir_.write("bin/" + tool, "#!/bin/sh\n" + script + "\n", 0755);
}

std::vector<std::string> FakeTools::Env(const std::string& zone) const {
  return {"PATH=" + dir_ / "bin", "TZ=" + zone};
}

std::string FakeTools::Calls() const {
  return dir_.read("calls");
}

}  // namespace pelto_test
