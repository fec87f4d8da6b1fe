// The theme's 64 named styles, their two-letter colour keys and their built-in defaults.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "text/style.h"

namespace kiv::theme {

using text::TextStyle;

/// One style per thing the lister paints, named by its colour key (`or_` for the key "or",
/// a C++ keyword) or, for the slots without a key, by what it paints.
struct ThemeStyles {
  TextStyle fi;              ///< regular file without a file colour; type letter "."
  TextStyle di;              ///< directory; type letter "d"
  TextStyle ln;              ///< symbolic link; type letter "l"
  TextStyle pi;              ///< named pipe; type letter "|"
  TextStyle bd;              ///< block device; type letter "b"
  TextStyle cd;              ///< character device; type letter "c"
  TextStyle so;              ///< socket; type letter "s"
  TextStyle special;         ///< any other kind of file; type letter "?"
  TextStyle ex;              ///< regular file with the owner-execute bit
  TextStyle mp;              ///< directory that is a mount point
  TextStyle ur;              ///< owner read bit
  TextStyle uw;              ///< owner write bit
  TextStyle ux;              ///< owner execute bit of a regular file
  TextStyle ue;              ///< owner execute bit of any other file
  TextStyle gr;              ///< group read bit
  TextStyle gw;              ///< group write bit
  TextStyle gx;              ///< group execute bit
  TextStyle tr;              ///< others read bit
  TextStyle tw;              ///< others write bit
  TextStyle tx;              ///< others execute bit
  TextStyle su;              ///< set-id and sticky bits of regular files
  TextStyle sf;              ///< set-id and sticky bits of other files
  TextStyle xa;              ///< extended-attribute marker and attribute rows
  TextStyle df;              ///< device major number
  TextStyle ds;              ///< device minor number
  TextStyle nb;              ///< size number without unit prefix
  TextStyle nk;              ///< size number with prefix k or Ki
  TextStyle nm;              ///< size number with prefix M or Mi
  TextStyle ng;              ///< size number with prefix G or Gi
  TextStyle nh;              ///< size number with prefix T or larger
  TextStyle ub;              ///< size unit without prefix
  TextStyle uk;              ///< size unit with prefix k or Ki
  TextStyle um;              ///< size unit with prefix M or Mi
  TextStyle ug;              ///< size unit with prefix G or Gi
  TextStyle uh;              ///< size unit with prefix T or larger
  TextStyle uu;              ///< owner that is the current user
  TextStyle un;              ///< owner that is another user
  TextStyle gu;              ///< group of the current user
  TextStyle gn;              ///< other group
  TextStyle lc;              ///< hard-link count
  TextStyle lm;              ///< hard-link count of a regular file with more than one link
  TextStyle ga;              ///< git status: new
  TextStyle gm;              ///< git status: modified
  TextStyle gd;              ///< git status: deleted
  TextStyle gv;              ///< git status: renamed
  TextStyle gt;              ///< git status: type change
  TextStyle gi;              ///< git status: ignored
  TextStyle git_conflicted;  ///< git status: conflicted
  TextStyle context_none;    ///< security-context cell of a file without one
  TextStyle context_colon;   ///< ":" between security-context fields
  TextStyle context_user;    ///< first security-context field
  TextStyle context_role;    ///< second field
  TextStyle context_type;    ///< third field
  TextStyle context_range;   ///< fourth and later fields
  TextStyle xx;              ///< punctuation: placeholders, separators, the arrow of a working link
  TextStyle da;              ///< timestamps
  TextStyle in;              ///< inode number
  TextStyle bl;              ///< accepted as a key; no painter reads it
  TextStyle hd;              ///< header row
  TextStyle octal;           ///< octal permissions
  TextStyle lp;              ///< parent-directory part before a name or a link target
  TextStyle cc;              ///< escaped control characters in names
  TextStyle or_;             ///< broken link, its arrow and target, error rows
  TextStyle bO;              ///< overlay laid on `or_` for the path of a broken link target

  bool operator==(const ThemeStyles&) const = default;
};

/// The styles with no colour at all: the theme when colours are off.
inline constexpr ThemeStyles kPlainStyles{};

/// The built-in defaults; `gradient` gives the size styles by magnitude.
ThemeStyles default_styles(bool gradient);

/// One slot: its colour key ("" for the slots without one) and its member.
struct ThemeSlot {
  std::string_view key;
  TextStyle ThemeStyles::*member;
};

/// The 64 slots in their fixed order.
std::span<const ThemeSlot> theme_slots();

/// The style `size_number_style` and `size_unit_style` pick: `prefix` is the unit prefix
/// index of the size cells (0-7 for k to Y, 8-15 for Ki to Yi, 16 or absent for none).
TextStyle size_number_style(const ThemeStyles& styles, std::optional<unsigned> prefix);
TextStyle size_unit_style(const ThemeStyles& styles, std::optional<unsigned> prefix);

/// `base` with the overlay's colours (where it has them) and every flag the overlay sets.
TextStyle overlay_style(const TextStyle& base, const TextStyle& overlay);

}  // namespace kiv::theme
