// Window predicates and the classification of window titles.
#include "lib/data.h"

#include <array>

#include "lib/text.h"

namespace pelto {
namespace {

constexpr std::string_view kSeparator = " - ";
// U+200E LEFT-TO-RIGHT MARK, then "- ": some applications put the mark before their name.
constexpr std::string_view kMarkSeparator = "\xE2\x80\x8E- ";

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
  size_t separators = 0, last = 0, before_last = 0;
  for (size_t at = 0; (at = name.find(kSeparator, at)) != std::string_view::npos;
       at += kSeparator.size()) {
    before_last = last;
    last = at;
    ++separators;
  }
  if (separators >= 1 && TrimSpace(name.substr(last + kSeparator.size())) == "Google Chrome") {
    size_t sub_app = separators >= 2 ? before_last + kSeparator.size() : 0;
    info.App = "Google Chrome";
    info.SubApp = TrimSpace(name.substr(sub_app, last - sub_app));
    // The fields before the second-to-last, joined again by the separator: the title up to it.
    info.Title = separators >= 2 ? name.substr(0, before_last) : std::string_view();
    return info;
  }

  if (size_t mark = name.rfind(kMarkSeparator); mark != std::string_view::npos) {
    info.App = TrimSpace(name.substr(mark + kMarkSeparator.size()));
    info.Title = TrimSpace(name.substr(0, mark));
    return info;
  }

  size_t first = name.find(kSeparator);
  if (first == std::string_view::npos) {
    info.Title = name;
    return info;
  }

  if (name.substr(0, first) == "Slack") {
    info.App = "Slack";
    info.Title = TrimSpace(name.substr(first + kSeparator.size()));
    return info;
  }

  size_t at = name.rfind(kSeparator);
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
