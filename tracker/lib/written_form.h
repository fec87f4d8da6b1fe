// Reading snapshots written exactly as the writer writes them.
//
// Nearly every snapshot of a data file is exactly what the writer made: keys in their order
// and letter case, no white space, numbers and times in their shortest form. Such a snapshot
// is read here without the general reader's object walk; anything else (or anything that
// would be an error) gives Scan::Other, and the general reader reads the snapshot again from
// its start, so that results, errors and offsets are the general reader's.
#pragma once

#include <cstddef>
#include <string>

#include "lib/data.h"
#include "lib/timestamp.h"

namespace pelto::written {

/// How a quick reading went: read; cut off by the end of the text at hand (it may go on in
/// the next piece); or not in the written form (or an error), for the general reader.
enum class Scan { Done, Short, Other };

/// The zone of the hour of the time read last, kept by a reader from one snapshot to the
/// next: snapshots come minutes apart, and a time of an hour whose zone is known is read from
/// its minutes, seconds and fraction alone.
struct KnownHour {
  std::string key;  // the text but for minutes, seconds and fraction: "2024-03-01T09+02:00"
  Timestamp start;  // the hour's first second, in its zone
};

/// Reads the snapshot at `p` (its opening brace), which must end before `end`, into `s` when
/// `build`, else only checks it. On Done, `size` is its length and, after a check, `written`
/// says whether writing the record again would give these very bytes.
Scan ReadSnapshot(const char* p, const char* end, Snapshot& s, bool build, KnownHour& hour,
                  bool& written, size_t& size);

}  // namespace pelto::written
