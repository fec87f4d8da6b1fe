// The JSON form of the records: the data file (a stream, compact) and the single snapshot
// that `track` prints (indented), and reading both back.
#pragma once

#include <string>
#include <string_view>

#include "lib/data.h"
#include "lib/result.h"

namespace pelto {

/// `text` as a JSON string literal, quotes included. Backslash and quote escaped; \n, \r, \t;
/// every other control character and "<", ">", "&" as \u escapes (so the text can stand in
/// HTML and scripts), U+2028 and U+2029 as \u2028 and \u2029, each byte that is not part of
/// valid UTF-8 as \ufffd; everything else as it is.
std::string EncodeString(std::string_view text);

/// The stream as compact JSON (no white space between tokens, no line break at the end).
/// Fails when a time cannot be written (its year lies outside 0 to 9999).
Result<std::string> EncodeStream(const Stream& stream);

/// The snapshot as JSON indented by two blanks per level, no line break at the end.
Result<std::string> EncodeSnapshotIndented(const Snapshot& snapshot);

/// Reads a data file: one JSON value, then nothing but white space. Keys match field names
/// without regard to letter case; unknown keys are ignored; missing ones leave zero values.
/// Empty input (or white space alone) fails with "EOF".
Result<Stream> DecodeStream(std::string_view text);

/// Reads one snapshot from the first JSON value of `text`; whatever follows is not looked at.
Result<Snapshot> DecodeSnapshot(std::string_view text);

}  // namespace pelto
