// The plain-text listing of snapshots.
#include "lib/list.h"

#include <algorithm>

namespace pelto {
namespace {

std::string Group(std::string_view label, const std::vector<const Window*>& windows) {
  if (windows.empty())
    return "";
  std::string line = "\t" + std::string(label) + ": ";
  for (const Window* window : windows)
    line += window->Info().Print() + ", ";
  return line + "\n";
}

}  // namespace

std::string Print(const Snapshot& snapshot) {
  const Window* active = nullptr;
  std::vector<const Window*> visible, other;
  for (const Window& window : snapshot.Windows) {
    if (window.ID == snapshot.Active) {
      active = &window;  // of several with that ID, the last is shown as active
      continue;
    }
    bool is_visible = std::find(snapshot.Visible.begin(), snapshot.Visible.end(), window.ID) !=
                      snapshot.Visible.end();
    (is_visible ? visible : other).push_back(&window);
  }
  std::string out = FormatListing(snapshot.Time) + "\n";
  if (active != nullptr)
    out += "\tActive: " + active->Info().Print() + "\n";
  out += Group("Visible", visible);
  out += Group("Other", other);
  return out;
}

std::string Print(const Stream& stream) {
  std::string out;
  for (const Snapshot& snapshot : stream.Snapshots)
    out += Print(snapshot);
  return out;
}

}  // namespace pelto
