// Window predicates and the classification of window titles.
#include "lib/data.h"

#include <array>

#include "lib/text.h"

namespace pelto {
namespace {

constexpr std::string_view kSeparator = " - ";
// U+200E LEFT-TO-RIGHT MARK, then "- ": some applications put the mark before their name.
constexpr std::string_view kMarkSeparator = "\xE2\x80\x8E- ";

std::string Trimmed(std::string_view s) {
  return std::string(text::TrimSpace(s));
}

std::vector<std::string_view> SplitAtSeparators(std::string_view name) {
  std::vector<std::string_view> fields;
  for (size_t at; (at = name.find(kSeparator)) != std::string_view::npos;) {
    fields.push_back(name.substr(0, at));
    name.remove_prefix(at + kSeparator.size());
  }
  fields.push_back(name);
  return fields;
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

Winfo Window::Info() const {
  std::string_view name = Name;
  Winfo info;

  std::vector<std::string_view> fields = SplitAtSeparators(name);
  if (fields.size() >= 2 && text::TrimSpace(fields.back()) == "Google Chrome") {
    info.App = "Google Chrome";
    info.SubApp = Trimmed(fields[fields.size() - 2]);
    for (size_t i = 0; i + 2 < fields.size(); ++i) {
      if (i > 0)
        info.Title += kSeparator;
      info.Title += fields[i];
    }
    return info;
  }

  if (size_t mark = name.rfind(kMarkSeparator); mark != std::string_view::npos) {
    info.App = Trimmed(name.substr(mark + kMarkSeparator.size()));
    info.Title = Trimmed(name.substr(0, mark));
    return info;
  }

  size_t first = name.find(kSeparator);
  if (first == std::string_view::npos) {
    info.Title = Name;
    return info;
  }

  if (name.substr(0, first) == "Slack") {
    info.App = "Slack";
    info.Title = Trimmed(name.substr(first + kSeparator.size()));
    return info;
  }

  size_t last = name.rfind(kSeparator);
  info.App = Trimmed(name.substr(last + kSeparator.size()));
  info.Title = Trimmed(name.substr(0, last));
  return info;
}

}  // namespace pelto
