// A real X11 desktop for the tests.
#include "x_desktop.h"

#include <stdexcept>

namespace pelto_test {
namespace {

// Starts an X server, optionally a window manager, and then xterms, each as a background process
// owned by the XDesktop. Each start is followed by polling, because a running process is not yet a
// usable one: the server must name its display before Env can be built, and a window must be found
// before its ID is returned. Tool runs one command and throws if it fails; WaitFor and Open repeat
// it until the result fits.
const char* const kPath = "PATH=/usr/local/bin:/usr/bin:/bin";

std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
    s.pop_back();
  return s;
}

// `text` as a regular expression that matches only itself.
std::string Literal(const std::string& text) {
  std::string out;
  for (char c : text) {
    // "notes.txt - Editor" becomes "notes\.txt - Editor", so the dot no longer matches any
    // character.
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos)
      out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

XDesktop::XDesktop(bool window_manager) {
  server_ = std::make_unique<e2e::Background>(e2e::Command{
      .program = "/usr/bin/Xvfb",
      .args = {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"},
      .env = {kPath}});
  // Xvfb writes the display number it chose once it accepts clients. Without -noreset it
  // resets whenever its last client leaves, and a client connecting meanwhile (an xterm
  // starting while a tool's connection closes) is refused.
  if (!e2e::wait_until([&] { return server_->out().find('\n') != std::string::npos; }))
    throw std::runtime_error("Xvfb did not start: " + server_->err());
  // Xvfb's output "99\n" becomes ":99".
  display_ = ":" + Trimmed(server_->out());
  if (window_manager) {
    window_manager_ = std::make_unique<e2e::Background>(
        e2e::Command{.program = "/usr/bin/openbox", .env = Env()});
    WaitFor({"wmctrl", "-m"}, "Openbox");
  }
}

XDesktop::~XDesktop() {
  // Clients go before the server they are connected to. If the constructor throws, this body does
  // not run, but the reverse order of the member declarations gives the same sequence.
  clients_.clear();
  window_manager_.reset();
  server_.reset();
}

std::vector<std::string> XDesktop::Env() const {
  return {kPath, "HOME=" + home_.path(), "DISPLAY=" + display_, "TZ=UTC"};
}

std::string XDesktop::Tool(const std::vector<std::string>& argv) const {
  // argv must hold at least the tool's name.
  e2e::Result r = e2e::run({.program = "/usr/bin/" + argv[0],
                            .args = std::vector<std::string>(argv.begin() + 1, argv.end()),
                            .env = Env(),
                            .timeout = std::chrono::seconds(30)});
  if (r.status != 0) {
    std::string command;
    for (const std::string& arg : argv)
      command += arg + " ";
    throw std::runtime_error(command + "failed: " + r.err);
  }
  return r.out;
}

void XDesktop::WaitFor(const std::vector<std::string>& tool, const std::string& text) const {
  std::string last;
  bool found = e2e::wait_until([&] {
    try {
      last = Tool(tool);
    } catch (const std::runtime_error& e) {
      // A failure may pass, so polling goes on; its text is kept for the final exception.
      last = e.what();
    }
    return last.find(text) != std::string::npos;
  });
  if (!found)
    throw std::runtime_error(tool[0] + " never showed \"" + text + "\"; last: " + last);
}

int64_t XDesktop::Open(const std::string& title, int x, int y) {
  // -e must come last, as xterm takes all that follows as the command to run. The size is in
  // characters, the position in pixels.
  clients_.push_back(std::make_unique<e2e::Background>(e2e::Command{
      .program = "/usr/bin/xterm",
      .args = {"-T", title, "-geometry", "30x8+" + std::to_string(x) + "+" + std::to_string(y),
               "-e", "sleep", "600"},
      .env = Env()}));
  std::string id;
  bool found = e2e::wait_until([&] {
    try {
      id = Trimmed(Tool({"xdotool", "search", "--name", "^" + Literal(title) + "$"}));
    } catch (const std::runtime_error&) {
      // xdotool search fails while nothing matches, which here only means not yet.
      return false;
    }
    // Exactly one match is needed, so two windows with the same title on one desktop would make
    // this time out.
    return !id.empty() && id.find('\n') == std::string::npos;
  });
  if (!found)
    throw std::runtime_error("the window \"" + title +
                             "\" did not appear; xterm wrote: " + clients_.back()->err());
  if (window_manager_) {
    char hex[32];
    // wmctrl lists IDs in hex with at least eight digits: 10485763 is 0x00a00003.
    std::snprintf(hex, sizeof hex, "0x%08llx", std::stoull(id));
    WaitFor({"wmctrl", "-l"}, hex);
  }
  return std::stoll(id);
}

}  // namespace pelto_test
