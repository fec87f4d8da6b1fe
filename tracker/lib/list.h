// The plain-text listing of snapshots: one time line per snapshot, then its active, visible
// and other windows by their classification.
#pragma once

#include <string>
#include <string_view>

#include "lib/data.h"

namespace pelto {

/// Appends "[App|SubApp|Title]" for the window title `name`, with the control characters of
/// the title escaped, since the listing goes to a terminal and any program can set a title.
void AppendClassification(std::string& out, std::string_view name);

/// Appends the listing of one snapshot: its time line, then "\tActive: ", "\tVisible: " and
/// "\tOther: " lines, each left out when it would list no window.
void AppendListing(std::string& out, const Snapshot& snapshot);

/// The listing of one snapshot.
std::string Print(const Snapshot& snapshot);

/// The listings of all snapshots, in order.
std::string Print(const Stream& stream);

}  // namespace pelto
