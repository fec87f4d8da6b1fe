// Window predicates and the classification of window titles.
#include "lib/data.h"

#include <array>
#include <cstring>

#include "lib/text.h"

namespace pelto {
namespace {

constexpr std::string_view kSeparator = " - ";
// U+200E LEFT-TO-RIGHT MARK, then "- ": some applications put the mark before their name.
constexpr std::string_view kMarkSeparator = "\xE2\x80\x8E- ";

// Where the first separator at or after `from` begins, or npos: found by its hyphen, which
// titles hold far fewer of than blanks.
size_t FindSeparator(std::string_view name, size_t from) {
  for (size_t dash = from + 1; dash + 1 < name.size(); ++dash) {
    const void* found = std::memchr(name.data() + dash, '-', name.size() - 1 - dash);
    if (found == nullptr)
      return std::string_view::npos;
    dash = static_cast<size_t>(static_cast<const char*>(found) - name.data());
    if (name[dash - 1] == ' ' && name[dash + 1] == ' ')
      return dash - 1;
  }
  return std::string_view::npos;
}

}  // namespace

std::string Winfo::Print() const {
  return "[" + App + "|" + SubApp + "|" + Title + "]";
}

bool Window::IsSystem() const {
  static constexpr std::array<std::string_view, 6> kSystemNames = {
      "XdndCollectionWindowImp", "unity-launcher", "unity-panel", "unity-dash", "Hud", "Desktop"};
  for (std::string_view system : kSystemNames) {
    if (Name == system)
      return true;
  }
  return false;
}

WinfoView Classify(std::string_view name) {
  using text::TrimSpace;
  WinfoView info;

  // The browser rule splits the title at every separator, left to right: only the last two
  // separators found that way matter.
  size_t separators = 0, first = std::string_view::npos, last = 0, before_last = 0;
  for (size_t at = 0; (at = FindSeparator(name, at)) != std::string_view::npos;
       at += kSeparator.size()) {
    if (separators++ == 0)
      first = at;
    before_last = last;
    last = at;
  }
  if (separators >= 1 && TrimSpace(name.substr(last + kSeparator.size())) == "Google Chrome") {
    size_t sub_app = separators >= 2 ? before_last + kSeparator.size() : 0;
    info.App = "Google Chrome";
    info.SubApp = TrimSpace(name.substr(sub_app, last - sub_app));
    // The fields before the second-to-last, joined again by the separator: the title up to it.
    info.Title = separators >= 2 ? name.substr(0, before_last) : std::string_view();
    return info;
  }

  // The mark's first byte is rare: only a title that holds it is searched for the mark.
  if (std::memchr(name.data(), kMarkSeparator[0], name.size()) != nullptr) {
    if (size_t mark = name.rfind(kMarkSeparator); mark != std::string_view::npos) {
      info.App = TrimSpace(name.substr(mark + kMarkSeparator.size()));
      info.Title = TrimSpace(name.substr(0, mark));
      return info;
    }
  }

  if (first == std::string_view::npos) {
    info.Title = name;
    return info;
  }

  if (name.substr(0, first) == "Slack") {
    info.App = "Slack";
    info.Title = TrimSpace(name.substr(first + kSeparator.size()));
    return info;
  }

  // The last separator: the last one found, or one that overlaps it (" - - ").
  size_t at = name.substr(last + 2, kSeparator.size()) == kSeparator ? last + 2 : last;
  info.App = TrimSpace(name.substr(at + kSeparator.size()));
  info.Title = TrimSpace(name.substr(0, at));
  return info;
}

Winfo Window::Info() const {
  WinfoView view = Classify(Name);
  return Winfo{.App = std::string(view.App),
               .SubApp = std::string(view.SubApp),
               .Title = std::string(view.Title)};
}

}  // namespace pelto
