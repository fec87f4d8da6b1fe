// The JSON form of the records: the data file (a stream, compact) and the single snapshot
// that `track` prints (indented), and reading both back.
//
// The reader goes straight from the text to the records, one snapshot at a time, so that a
// data file of a year of samples is never held as a document or as a stream of records. It
// keeps no recursion that a file can deepen, and every error names its byte offset.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "lib/data.h"
#include "lib/result.h"

namespace pelto {

/// How deep arrays and objects may nest in a file the reader accepts.
inline constexpr int kMaxNesting = 1000;

/// Appends `text` as a JSON string literal, quotes included. Backslash and quote escaped; \n,
/// \r, \t; every other control character and "<", ">", "&" as \u escapes (so the text can
/// stand in HTML and scripts), U+2028 and U+2029 as \u2028 and \u2029, each byte that is not
/// part of valid UTF-8 as \ufffd; everything else as it is.
void AppendString(std::string& out, std::string_view text);

/// `text` as a JSON string literal (see AppendString).
std::string EncodeString(std::string_view text);

/// Appends the snapshot in compact form. Fails, having appended part of it, when its time
/// cannot be written (the year lies outside 0 to 9999).
Result<void> AppendSnapshot(std::string& out, const Snapshot& snapshot);

/// Writes a stream in compact form a snapshot at a time into `out`, which the caller may empty
/// whenever it likes (having written out what it held).
class StreamWriter {
 public:
  /// Appends the stream's opening.
  explicit StreamWriter(std::string& out);
  /// Appends one snapshot; fails when its time cannot be written.
  Result<void> Add(const Snapshot& snapshot);
  /// Appends one snapshot given as the text this writer makes of it (copied as it is).
  void AddWritten(std::string_view text);
  /// Appends the stream's closing; with no snapshot added, `when_empty` tells null from [].
  void Finish(EmptyList when_empty = EmptyList::Null);

 private:
  std::string& out_;
  size_t added_ = 0;
};

/// The stream as compact JSON (no white space between tokens, no line break at the end).
/// Fails when a time cannot be written.
Result<std::string> EncodeStream(const Stream& stream);

/// The snapshot as JSON indented by two blanks per level, no line break at the end.
Result<std::string> EncodeSnapshotIndented(const Snapshot& snapshot);

/// Where the reader hands the snapshots of a data file, one by one as it reads them.
class SnapshotSink {
 public:
  virtual ~SnapshotSink() = default;
  /// A list of snapshots begins. A file may name the list twice (in other letter cases): the
  /// later one wins, so what was handed on before is to be forgotten.
  virtual Result<void> Restart() = 0;
  /// The next snapshot, which the sink may take apart: the reader refills the same record.
  virtual Result<void> Add(Snapshot& snapshot) = 0;
  /// Whether the sink takes a snapshot whose text is exactly what the writer makes of it as
  /// that text (AddWritten) rather than as a record.
  virtual bool TakesWrittenText() const { return false; }
  /// The next snapshot as its text, in the writer's compact form; good until the call returns.
  virtual Result<void> AddWritten(std::string_view text) {
    (void)text;
    return Error{"the reader handed on a snapshot's text, which this sink does not take"};
  }
};

/// How the reader goes about it: `Quick` reads a snapshot written exactly as the writer writes
/// it without the general walk (with the same records, errors and offsets); `General` reads
/// every snapshot the general way, for tests that compare the two.
enum class Reading { Quick, General };

/// Gives the reader the next bytes of a text: puts at most `size` of them at `into` and says how
/// many (0 at the text's end), or fails.
using ReadMore = std::function<Result<size_t>(char* into, size_t size)>;

/// Reads a data file: one JSON value (a UTF-8 byte order mark before it is skipped), then
/// nothing but white space. Keys match field names without regard to ASCII letter case, the
/// later of two winning; unknown keys are ignored; missing keys and null values leave zero
/// values; null inside a list is an error; each byte that is not valid UTF-8 inside a string
/// reads as U+FFFD. Empty input (or white space alone) fails with "EOF". Every snapshot goes
/// to `sink` as soon as it is read, and an error from the sink ends the reading. Returns how
/// the list of snapshots was written (null, or missing, versus []). With `blank_is_empty`, a
/// text that holds no value is a stream without snapshots instead of an error.
Result<EmptyList> ReadStream(std::string_view text, SnapshotSink& sink, bool blank_is_empty = false,
                             Reading reading = Reading::Quick);

/// Reads a data file from `more` a piece at a time (see above).
Result<EmptyList> ReadStream(const ReadMore& more, SnapshotSink& sink, bool blank_is_empty = false,
                             Reading reading = Reading::Quick);

/// Reads a data file whole into a stream (see ReadStream).
Result<Stream> DecodeStream(std::string_view text);

/// Reads one snapshot from the first JSON value of `text`; whatever follows is not looked at.
Result<Snapshot> DecodeSnapshot(std::string_view text);

/// Reads one snapshot from the first JSON value that `more` gives; reads no further.
Result<Snapshot> DecodeSnapshot(const ReadMore& more);

}  // namespace pelto
