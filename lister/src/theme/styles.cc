// Default styles, the slot table, and the size and overlay helpers.
#include "theme/styles.h"

#include <iterator>

namespace kiv::theme {
namespace {

using text::ColourKind;
using S = ThemeStyles;

// Holds the built-in look of the lister as constant tables, with helpers that read them or combine
// styles. The slot table pairs each colour key with a pointer to its member, so other code can
// walk or set the slots without naming them. The defaults start as a copy of one fixed set, and
// the gradient replaces just the size styles in that copy. Size numbers and size units go through
// the same magnitude classification, so both parts of one size cell land in the same class.
// Nothing here keeps mutable state, and each result is returned by value or as a read-only view.
constexpr ThemeSlot kSlots[] = {
    {"fi", &S::fi},         {"di", &S::di},          {"ln", &S::ln},
    {"pi", &S::pi},         {"bd", &S::bd},          {"cd", &S::cd},
    {"so", &S::so},         {"", &S::special},       {"ex", &S::ex},
    {"mp", &S::mp},         {"ur", &S::ur},          {"uw", &S::uw},
    {"ux", &S::ux},         {"ue", &S::ue},          {"gr", &S::gr},
    {"gw", &S::gw},         {"gx", &S::gx},          {"tr", &S::tr},
    {"tw", &S::tw},         {"tx", &S::tx},          {"su", &S::su},
    {"sf", &S::sf},         {"xa", &S::xa},          {"df", &S::df},
    {"ds", &S::ds},         {"nb", &S::nb},          {"nk", &S::nk},
    {"nm", &S::nm},         {"ng", &S::ng},          {"nh", &S::nh},
    {"ub", &S::ub},         {"uk", &S::uk},          {"um", &S::um},
    {"ug", &S::ug},         {"uh", &S::uh},          {"uu", &S::uu},
    {"un", &S::un},         {"gu", &S::gu},          {"gn", &S::gn},
    {"lc", &S::lc},         {"lm", &S::lm},          {"ga", &S::ga},
    {"gm", &S::gm},         {"gd", &S::gd},          {"gv", &S::gv},
    {"gt", &S::gt},         {"gi", &S::gi},          {"", &S::git_conflicted},
    {"", &S::context_none}, {"", &S::context_colon}, {"", &S::context_user},
    {"", &S::context_role}, {"", &S::context_type},  {"", &S::context_range},
    {"xx", &S::xx},         {"da", &S::da},          {"in", &S::in},
    {"bl", &S::bl},         {"hd", &S::hd},          {"", &S::octal},
    {"lp", &S::lp},         {"cc", &S::cc},          {"or", &S::or_},
    {"bO", &S::bO},
};
// Together with the next check this ties the table to the struct: a member added without a row, or
// a row without a member, stops the build. Neither check sees the order of the rows or a member
// listed twice; the slot order test covers that.
static_assert(std::size(kSlots) == 64);
static_assert(sizeof(ThemeStyles) == 64 * sizeof(TextStyle), "every slot is in the table");

// Fields not named in the braces keep the defaults of TextStyle, so this sets a colour and leaves
// the background and the flags unset.
constexpr TextStyle fg(ColourKind colour) {
  return {.foreground = colour};
}
constexpr TextStyle bold(ColourKind colour) {
  return {.foreground = colour, .bold = true};
}
constexpr TextStyle bold_underline(ColourKind colour) {
  return {.foreground = colour, .bold = true, .underline = true};
}

// Designated initialisers must follow the declaration order of ThemeStyles, and a member left out
// would become a default TextStyle without an error. The five size numbers are all bold green and
// the five units all plain green here, so the magnitude makes no visible difference until the
// gradient is chosen.
constexpr ThemeStyles kFixedStyles{
    .fi = {},
    .di = bold(ColourKind::Blue),
    .ln = fg(ColourKind::Cyan),
    .pi = fg(ColourKind::Yellow),
    .bd = bold(ColourKind::Yellow),
    .cd = bold(ColourKind::Yellow),
    .so = bold(ColourKind::Red),
    .special = fg(ColourKind::Yellow),
    .ex = bold(ColourKind::Green),
    .mp = bold_underline(ColourKind::Blue),
    .ur = bold(ColourKind::Yellow),
    .uw = bold(ColourKind::Red),
    .ux = bold_underline(ColourKind::Green),
    .ue = bold(ColourKind::Green),
    .gr = fg(ColourKind::Yellow),
    .gw = fg(ColourKind::Red),
    .gx = fg(ColourKind::Green),
    .tr = fg(ColourKind::Yellow),
    .tw = fg(ColourKind::Red),
    .tx = fg(ColourKind::Green),
    .su = fg(ColourKind::Purple),
    .sf = fg(ColourKind::Purple),
    .xa = {},
    .df = bold(ColourKind::Green),
    .ds = fg(ColourKind::Green),
    .nb = bold(ColourKind::Green),
    .nk = bold(ColourKind::Green),
    .nm = bold(ColourKind::Green),
    .ng = bold(ColourKind::Green),
    .nh = bold(ColourKind::Green),
    .ub = fg(ColourKind::Green),
    .uk = fg(ColourKind::Green),
    .um = fg(ColourKind::Green),
    .ug = fg(ColourKind::Green),
    .uh = fg(ColourKind::Green),
    .uu = bold(ColourKind::Yellow),
    .un = {},
    .gu = bold(ColourKind::Yellow),
    .gn = {},
    .lc = bold(ColourKind::Red),
    .lm = {.foreground = ColourKind::Red, .background = ColourKind::Yellow},
    .ga = fg(ColourKind::Green),
    .gm = fg(ColourKind::Blue),
    .gd = fg(ColourKind::Red),
    .gv = fg(ColourKind::Yellow),
    .gt = fg(ColourKind::Purple),
    .gi = {.dimmed = true},
    .git_conflicted = fg(ColourKind::Red),
    .context_none = {},
    .context_colon = {.dimmed = true},
    .context_user = fg(ColourKind::Blue),
    .context_role = fg(ColourKind::Green),
    .context_type = fg(ColourKind::Yellow),
    .context_range = fg(ColourKind::Cyan),
    .xx = bold(ColourKind::BrightBlack),
    .da = fg(ColourKind::Blue),
    .in = fg(ColourKind::Purple),
    .bl = fg(ColourKind::Cyan),
    .hd = {.underline = true},
    .octal = fg(ColourKind::Purple),
    .lp = fg(ColourKind::Cyan),
    .cc = fg(ColourKind::Red),
    .or_ = fg(ColourKind::Red),
    .bO = {.underline = true},
};

enum class Magnitude { None, Kilo, Mega, Giga, Huge };

Magnitude magnitude_of(std::optional<unsigned> prefix) {
  // This test has to come before the modulo: 16 means no prefix, but 16 % 8 is 0 and would be
  // taken for Kilo.
  if (!prefix || *prefix >= 16)
    return Magnitude::None;
  // Folds the decimal indices 0-7 and the binary ones 8-15 onto each other: 1 (M) and 9 (Mi) both
  // give 1, hence Mega. The remainders 3 to 7 share Huge.
  switch (*prefix % 8) {
    case 0:
      return Magnitude::Kilo;
    case 1:
      return Magnitude::Mega;
    case 2:
      return Magnitude::Giga;
    default:
      return Magnitude::Huge;
  }
}

}  // namespace

ThemeStyles default_styles(bool gradient) {
  ThemeStyles styles = kFixedStyles;
  if (gradient) {
    // With no prefix and with k or Ki the colour is green in both cases, so bold is what tells
    // them apart. From Mega on the colour itself changes.
    styles.nb = fg(ColourKind::Green);
    styles.nk = bold(ColourKind::Green);
    styles.nm = fg(ColourKind::Yellow);
    styles.ng = fg(ColourKind::Red);
    styles.nh = fg(ColourKind::Purple);
    styles.ub = fg(ColourKind::Green);
    styles.uk = bold(ColourKind::Green);
    styles.um = fg(ColourKind::Yellow);
    styles.ug = fg(ColourKind::Red);
    styles.uh = fg(ColourKind::Purple);
  }
  return styles;
}

std::span<const ThemeSlot> theme_slots() {
  // The span points into an array with static storage, so it stays valid for the whole run and the
  // caller owns nothing.
  return kSlots;
}

TextStyle size_number_style(const ThemeStyles& styles, std::optional<unsigned> prefix) {
  switch (magnitude_of(prefix)) {
    case Magnitude::None:
      return styles.nb;
    case Magnitude::Kilo:
      return styles.nk;
    case Magnitude::Mega:
      return styles.nm;
    case Magnitude::Giga:
      return styles.ng;
    case Magnitude::Huge:
      return styles.nh;
  }
  // The switch covers every enumerator, so this line only gives the function a return value on the
  // path after it.
  return styles.nb;
}

TextStyle size_unit_style(const ThemeStyles& styles, std::optional<unsigned> prefix) {
  switch (magnitude_of(prefix)) {
    case Magnitude::None:
      return styles.ub;
    case Magnitude::Kilo:
      return styles.uk;
    case Magnitude::Mega:
      return styles.um;
    case Magnitude::Giga:
      return styles.ug;
    case Magnitude::Huge:
      return styles.uh;
  }
  return styles.ub;
}

TextStyle overlay_style(const TextStyle& base, const TextStyle& overlay) {
  TextStyle out = base;
  // An overlay can replace a colour but not remove one: where it has none, the colour of the base
  // stays. The background follows the same rule.
  if (overlay.foreground)
    out.foreground = overlay.foreground;
  if (overlay.background)
    out.background = overlay.background;
  // Flags are combined with OR, so a flag that is false in the overlay does not clear one set in
  // the base. Bold red under an underline-only overlay gives bold, underlined red.
  out.bold |= overlay.bold;
  out.dimmed |= overlay.dimmed;
  out.italic |= overlay.italic;
  out.underline |= overlay.underline;
  out.blink |= overlay.blink;
  out.reverse |= overlay.reverse;
  out.hidden |= overlay.hidden;
  out.strikethrough |= overlay.strikethrough;
  return out;
}

}  // namespace kiv::theme
