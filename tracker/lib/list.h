// The plain-text listing of snapshots: one time line per snapshot, then its active, visible
// and other windows by their classification.
#pragma once

#include <string>

#include "lib/data.h"

namespace pelto {

/// The listing of one snapshot: its time line, then "\tActive: ", "\tVisible: " and
/// "\tOther: " lines, each left out when it would list no window.
std::string Print(const Snapshot& snapshot);

/// The listings of all snapshots, in order.
std::string Print(const Stream& stream);

}  // namespace pelto
