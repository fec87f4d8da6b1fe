// The plain-text listing of snapshots: one time line per snapshot, then its active, visible
// and other windows by their classification.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "lib/data.h"

namespace pelto {

/// The texts around the parts of a classification: before App, between App and SubApp,
/// between SubApp and Title, and after Title.
using Around = std::array<std::string_view, 4>;

/// "[App|SubApp|Title]", as the listing shows a window.
inline constexpr Around kBracketed = {"[", "|", "|", "]"};

/// Appends the classification of the window title `name` with `around` its parts, and with
/// the control characters of the title escaped: it goes to a terminal, and any program can
/// set a title.
void AppendClassification(std::string& out, std::string_view name,
                          const Around& around = kBracketed);

/// Appends the listing of one snapshot: its time line, then "\tActive: ", "\tVisible: " and
/// "\tOther: " lines, each left out when it would list no window.
void AppendListing(std::string& out, const Snapshot& snapshot);

/// The listing of one snapshot.
std::string Print(const Snapshot& snapshot);

/// The listings of all snapshots, in order.
std::string Print(const Stream& stream);

}  // namespace pelto
