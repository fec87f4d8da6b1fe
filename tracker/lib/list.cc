// The plain-text listing of snapshots.
#include "lib/list.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "lib/text.h"

namespace pelto {
namespace {

// The listing's text of the titles seen last: the samples of a day show the same windows
// again and again, so most titles are classified and escaped once, not once per snapshot.
class RecentTitles {
 public:
  // Appends what AppendClassification appends for `name`, then `after`.
  void Append(std::string& out, std::string_view name, std::string_view after) {
    Entry& entry = entries_[Slot(name)];
    if (!entry.known || entry.name != name) {
      entry.name.assign(name);
      entry.text.clear();
      AppendClassification(entry.text, name);
      entry.known = true;
    }
    out += entry.text;
    out += after;
  }

 private:
  struct Entry {
    std::string name;
    std::string text;
    bool known = false;
  };
  static constexpr size_t kSlots = 512;

  // From the size and the first and last eight bytes: cheap, and any clash is only a miss.
  static size_t Slot(std::string_view name) {
    uint64_t head = 0, tail = 0;
    std::memcpy(&head, name.data(), std::min<size_t>(name.size(), 8));
    if (name.size() > 8)
      std::memcpy(&tail, name.data() + name.size() - 8, 8);
    uint64_t mixed = (head * 0x9E3779B97F4A7C15u) ^ (tail * 0xC2B2AE3D27D4EB4Fu) ^ name.size();
    return static_cast<size_t>((mixed ^ (mixed >> 29)) * 0xBF58476D1CE4E5B9u >> 55) % kSlots;
  }

  std::array<Entry, kSlots> entries_;
};

void AppendGroup(std::string& out, std::string_view label,
                 const std::vector<const Window*>& windows, RecentTitles& titles) {
  if (windows.empty())
    return;
  out += '\t';
  out += label;
  out += ": ";
  for (const Window* window : windows)
    titles.Append(out, window->Name, ", ");
  out += '\n';
}

// Whether every byte of `s` is printable ASCII: then no part of it needs an escape.
bool Printable(std::string_view s) {
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t word = text::Load8(s.data() + i);
    if (text::HasByteBelow(word, 0x20) || text::HasHighByte(word) || text::HasByte(word, 0x7F))
      return false;
  }
  for (; i < s.size(); ++i) {
    if (s[i] < 0x20 || s[i] == 0x7F)  // bytes past 0x7F are negative
      return false;
  }
  return true;
}

}  // namespace

void AppendClassification(std::string& out, std::string_view name, const Around& around) {
  WinfoView info = Classify(name);
  if (Printable(name)) {
    // Most titles: the parts go as they are, in one append.
    const std::string_view pieces[] = {around[0], info.App,   around[1], info.SubApp,
                                       around[2], info.Title, around[3]};
    size_t size = 0;
    for (std::string_view piece : pieces)
      size += piece.size();
    size_t at = out.size();
    if (out.capacity() - at < size)
      out.reserve(std::max(out.capacity() * 2, at + size));
    out.resize(at + size);
    char* p = out.data() + at;
    for (std::string_view piece : pieces)
      p = std::copy(piece.begin(), piece.end(), p);
    return;
  }
  out += around[0];
  text::AppendEscaped(out, info.App);
  out += around[1];
  text::AppendEscaped(out, info.SubApp);
  out += around[2];
  text::AppendEscaped(out, info.Title);
  out += around[3];
}

void AppendListing(std::string& out, const Snapshot& snapshot) {
  const Window* active = nullptr;
  // Kept from one call to the next: the listing of a long stream makes no lists anew.
  thread_local std::vector<const Window*> visible, other;
  thread_local std::vector<int64_t> sorted;
  thread_local RecentTitles titles;
  visible.clear();
  other.clear();
  // A few IDs are looked through; many are sorted first, so that no snapshot takes long.
  constexpr size_t kFew = 16;
  const std::vector<int64_t>& ids = snapshot.Visible;
  if (ids.size() > kFew) {
    sorted.assign(ids.begin(), ids.end());
    std::sort(sorted.begin(), sorted.end());
  }
  auto is_visible = [&](int64_t id) {
    return ids.size() > kFew ? std::binary_search(sorted.begin(), sorted.end(), id)
                             : std::find(ids.begin(), ids.end(), id) != ids.end();
  };
  for (const Window& window : snapshot.Windows) {
    if (window.ID == snapshot.Active) {
      active = &window;  // of several with that ID, the last is shown as active
      continue;
    }
    (is_visible(window.ID) ? visible : other).push_back(&window);
  }
  AppendListingTime(out, snapshot.Time);
  out += '\n';
  if (active != nullptr) {
    out += "\tActive: ";
    titles.Append(out, active->Name, "");
    out += '\n';
  }
  AppendGroup(out, "Visible", visible, titles);
  AppendGroup(out, "Other", other, titles);
}

std::string Print(const Snapshot& snapshot) {
  std::string out;
  AppendListing(out, snapshot);
  return out;
}

std::string Print(const Stream& stream) {
  std::string out;
  for (const Snapshot& snapshot : stream.Snapshots)
    AppendListing(out, snapshot);
  return out;
}

}  // namespace pelto
