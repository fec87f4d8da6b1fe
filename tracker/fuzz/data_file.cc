// The data-file reader, whole and as a stream, and the writer after it.
//
// Input: the contents of a data file.
//
// Expected: reading the text whole and reading it a few bytes at a time give the same
// snapshots, or the same error. What was read, written again, reads back as the same records
// (a time of offset +00:00 comes back in UTC, as "Z" says), and its writing is stable; each
// snapshot, printed indented as `track` prints it, reads back as itself. The listing of what
// was read is safe to print. One snapshot read from the text (as `show` reads standard input)
// is the same whole or in pieces.
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "fuzz/fuzz.h"
#include "lib/json.h"
#include "lib/list.h"
#include "terminal_text.h"

namespace {

using namespace pelto;

// A zone with summer time, so that times read back in the local zone are of both offsets.
const bool kZone = [] {
  ::setenv("TZ", "Europe/Helsinki", 1);
  ::tzset();
  return true;
}();

class Collect : public SnapshotSink {
 public:
  Result<void> Restart() override {
    stream.Snapshots.clear();
    ++restarts;
    return {};
  }
  Result<void> Add(Snapshot& snapshot) override {
    stream.Snapshots.push_back(snapshot);
    return {};
  }
  Stream stream;
  int restarts = 0;
};

// Rewrites what it is handed as `track -o` does: a snapshot's text as it is, when the reader
// found it in the written form, else the record written anew.
class CopyThrough : public SnapshotSink {
 public:
  CopyThrough() { writer.emplace(out); }
  Result<void> Restart() override {
    out.clear();
    writer.emplace(out);
    return {};
  }
  Result<void> Add(Snapshot& snapshot) override { return writer->Add(snapshot); }
  bool TakesWrittenText() const override { return true; }
  Result<void> AddWritten(std::string_view text) override {
    writer->AddWritten(text);
    return {};
  }
  std::string out;
  std::optional<StreamWriter> writer;
};

// The text `piece` bytes at a time.
ReadMore InPieces(std::string_view text, size_t piece) {
  return [text, piece](char* into, size_t size) mutable -> Result<size_t> {
    size_t count = std::min({size, piece, text.size()});
    text.copy(into, count);
    text.remove_prefix(count);
    return count;
  };
}

std::string Described(const Result<EmptyList>& read) {
  return read ? "ok" : read.error().message;
}

// The records as writing them keeps them: a time read with the offset +00:00 (a zone of that
// fixed offset) is written with "Z", and reads back in UTC.
Snapshot Kept(Snapshot snapshot) {
  Timestamp& time = snapshot.Time;
  if (time.zone == Timestamp::Zone::Fixed && time.offset == 0)
    time = Timestamp{time.unix_seconds, time.nanoseconds};
  return snapshot;
}
Stream Kept(Stream stream) {
  for (Snapshot& snapshot : stream.Snapshots)
    snapshot = Kept(std::move(snapshot));
  return stream;
}

void CheckWrittenBack(const Stream& stream) {
  Result<std::string> written = EncodeStream(stream);
  FUZZ_CHECK(written.ok(), "what was read cannot be written: " + written.error().message);
  Result<Stream> again = DecodeStream(*written);
  FUZZ_CHECK(again.ok(), again.error().message + "\n  " + ::fuzz::printable(*written));
  FUZZ_CHECK(*again == Kept(stream),
             "written and read again, the records differ: " + ::fuzz::printable(*written));
  Result<std::string> rewritten = EncodeStream(*again);
  FUZZ_CHECK(rewritten.ok() && *rewritten == *written, "the writing is not stable");

  std::string listing;
  for (const Snapshot& snapshot : stream.Snapshots) {
    Result<std::string> indented = EncodeSnapshotIndented(snapshot);
    FUZZ_CHECK(indented.ok(), indented.error().message);
    Result<Snapshot> one = DecodeSnapshot(*indented);
    FUZZ_CHECK(one.ok() && *one == Kept(snapshot), ::fuzz::printable(*indented));
    AppendListing(listing, snapshot);
  }
  FUZZ_CHECK(pelto::fuzz::IsTerminalSafe(listing, true), ::fuzz::printable(listing));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = ::fuzz::as_text(data, size);
  const size_t piece = 1 + size % 7;

  Collect whole;
  const Result<EmptyList> read = ReadStream(text, whole);
  Collect pieces;
  const Result<EmptyList> streamed = ReadStream(InPieces(text, piece), pieces);
  FUZZ_CHECK(Described(read) == Described(streamed),
             "whole: " + Described(read) + "\n  in pieces: " + Described(streamed));
  // The quick reading of snapshots in the written form changes nothing.
  Collect general;
  const Result<EmptyList> read_generally = ReadStream(text, general, false, Reading::General);
  FUZZ_CHECK(Described(read) == Described(read_generally),
             "quick: " + Described(read) + "\n  general: " + Described(read_generally));
  if (read) {
    FUZZ_CHECK(general.stream == whole.stream, "the quick reading gives other records");
    // Copied through (in pieces), the file is what writing its records anew makes.
    general.stream.snapshots_when_empty = *read;
    Result<std::string> written = EncodeStream(general.stream);
    CopyThrough copied;
    const Result<EmptyList> copy = ReadStream(InPieces(text, piece), copied);
    if (!written) {
      FUZZ_CHECK(!copy && copy.error().message == written.error().message, Described(copy));
    } else {
      FUZZ_CHECK(copy.ok(), Described(copy));
      copied.writer->Finish(*copy);
      FUZZ_CHECK(copied.out == *written, "copied through: " + ::fuzz::printable(copied.out) +
                                             "\n  written anew: " + ::fuzz::printable(*written));
    }
  }
  if (read) {
    FUZZ_CHECK(*read == *streamed);
    FUZZ_CHECK(whole.stream == pieces.stream, "the records depend on how the text was read");
    FUZZ_CHECK(whole.restarts == pieces.restarts);
    whole.stream.snapshots_when_empty = *read;
    CheckWrittenBack(whole.stream);
  } else {
    FUZZ_CHECK(pelto::fuzz::IsPrintedSafely(read.error().message));
  }

  const Result<Snapshot> one = DecodeSnapshot(text);
  const Result<Snapshot> one_streamed = DecodeSnapshot(InPieces(text, piece));
  FUZZ_CHECK(one.ok() == one_streamed.ok());
  if (one) {
    FUZZ_CHECK(*one == *one_streamed);
    Stream alone{.Snapshots = {*one}, .snapshots_when_empty = EmptyList::Array};
    CheckWrittenBack(alone);
  } else {
    FUZZ_CHECK(one.error().message == one_streamed.error().message,
               one.error().message + "\n  " + one_streamed.error().message);
  }
  return 0;
}
