// Window predicates and the classification of window titles.
#include "lib/data.h"

#include <array>
#include <bit>
#include <cstring>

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
  // separators found that way matter. They are found in one pass over the hyphens, eight
  // bytes at a time, which also tells whether the title has any byte past ASCII (the mark's).
  size_t separators = 0, first = std::string_view::npos, last = 0, before_last = 0;
  size_t next = 1;  // where the hyphen of the next separator may stand at the earliest
  bool high = false;
  auto hyphen = [&](size_t dash) {
    if (dash >= next && dash + 1 < name.size() && name[dash - 1] == ' ' && name[dash + 1] == ' ') {
      if (separators++ == 0)
        first = dash - 1;
      before_last = last;
      last = dash - 1;
      next = dash + kSeparator.size();  // separators do not overlap
    }
  };
  size_t i = 0;
  for (; i + 8 <= name.size(); i += 8) {
    uint64_t word = text::Load8(name.data() + i);
    high |= text::HasHighByte(word);
    // Bytes that may be hyphens, the first of them surely one; each is checked.
    uint64_t dashes = word ^ (text::kEachByte * '-');
    dashes = (dashes - text::kEachByte) & ~dashes & (text::kEachByte * 0x80);
    for (; dashes != 0; dashes &= dashes - 1) {
      size_t dash = i + static_cast<size_t>(std::countr_zero(dashes)) / 8;
      if (name[dash] == '-')
        hyphen(dash);
    }
  }
  for (; i < name.size(); ++i) {
    high |= static_cast<unsigned char>(name[i]) >= 0x80;
    if (name[i] == '-')
      hyphen(i);
  }
  if (separators >= 1 && TrimSpace(name.substr(last + kSeparator.size())) == "Google Chrome") {
    size_t sub_app = separators >= 2 ? before_last + kSeparator.size() : 0;
    info.App = "Google Chrome";
    info.SubApp = TrimSpace(name.substr(sub_app, last - sub_app));
    // The fields before the second-to-last, joined again by the separator: the title up to it.
    info.Title = separators >= 2 ? name.substr(0, before_last) : std::string_view();
    return info;
  }

  // The mark's bytes are past ASCII: only a title that has such bytes is searched for it.
  if (high) {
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
