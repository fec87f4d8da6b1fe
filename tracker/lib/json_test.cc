#include "lib/json.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>

#include <gtest/gtest.h>

namespace pelto {
namespace {

Timestamp Utc(int64_t seconds, int32_t nanos = 0) {
  Timestamp t;
  t.unix_seconds = seconds;
  t.nanoseconds = nanos;
  return t;
}

Snapshot Sample() {
  Snapshot s;
  s.Time = Utc(1700000000, 250000000);
  s.Windows = {{.ID = 23068685, .Desktop = 0, .Name = "a <b> & \"c\""},
               {.ID = 1, .Desktop = -1, .Name = "sticky"}};
  s.Active = 23068685;
  s.Visible = {23068685, 1};
  return s;
}

TEST(Json, EncodesStringsSafeForHtml) {
  struct Case {
    std::string_view in, want;
  } cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"\"\\", R"("\"\\")"},
      {"\n\r\t", R"("\n\r\t")"},
      {std::string_view("\x00\x01\x08\x0c\x1f", 5), R"("\u0000\u0001\u0008\u000c\u001f")"},
      {"</script><&>", R"("\u003c/script\u003e\u003c\u0026\u003e")"},
      {"\xE2\x80\xA8\xE2\x80\xA9", R"("\u2028\u2029")"},
      {"\x7f\xC3\xA9\xF0\x9F\x98\x80", "\"\x7f\xC3\xA9\xF0\x9F\x98\x80\""},
      {"a\xFF"
       "b\xC3",
       R"("a\ufffdb\ufffd")"},
      {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},
      // Long plain runs between the characters that want escapes, cut anywhere.
      {"a plain run of text<another plain run\xC3\xA9 and\xE2\x80\xA8one more\xFF",
       R"("a plain run of text\u003canother plain run)"
       "\xC3\xA9"
       R"( and\u2028one more\ufffd")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeString(c.in), c.want) << c.in;
    // As the page appends a label to what it holds, and as the writer writes a window's name.
    std::string appended = "before ";
    AppendString(appended, c.in);
    EXPECT_EQ(appended, "before " + std::string(c.want)) << c.in;
    Snapshot s;
    s.Windows = {{.Name = std::string(c.in)}};
    Result<std::string> written = EncodeStream({.Snapshots = {s}});
    ASSERT_TRUE(written.ok());
    EXPECT_NE(written->find(R"("Name":)" + std::string(c.want) + "}"), std::string::npos) << c.in;
  }
}

TEST(Json, WritesTheDataFileCompactly) {
  Stream stream;
  stream.Snapshots = {Sample(), Snapshot{}};
  Result<std::string> got = EncodeStream(stream);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, R"({"Snapshots":[{"Time":"2023-11-14T22:13:20.25Z","Windows":[{"ID":23068685,)"
                  R"("Desktop":0,"Name":"a \u003cb\u003e \u0026 \"c\""},{"ID":1,"Desktop":-1,)"
                  R"("Name":"sticky"}],"Active":23068685,"Visible":[23068685,1]},)"
                  R"({"Time":"0001-01-01T00:00:00Z","Windows":null,"Active":0,"Visible":null}]})");
  EXPECT_EQ(*EncodeStream(Stream{}), R"({"Snapshots":null})");
}

TEST(Json, WritesOneSnapshotIndented) {
  Result<std::string> got = EncodeSnapshotIndented(Sample());
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, R"({
  "Time": "2023-11-14T22:13:20.25Z",
  "Windows": [
    {
      "ID": 23068685,
      "Desktop": 0,
      "Name": "a \u003cb\u003e \u0026 \"c\""
    },
    {
      "ID": 1,
      "Desktop": -1,
      "Name": "sticky"
    }
  ],
  "Active": 23068685,
  "Visible": [
    23068685,
    1
  ]
})");
  Snapshot empty;
  empty.visible_when_empty = EmptyList::Array;
  EXPECT_EQ(*EncodeSnapshotIndented(empty), R"({
  "Time": "0001-01-01T00:00:00Z",
  "Windows": null,
  "Active": 0,
  "Visible": []
})");
}

TEST(Json, AWriteFailsOnAYearItCannotWrite) {
  Stream stream;
  stream.Snapshots = {Sample()};
  stream.Snapshots[0].Time = Utc(253402300800);
  Result<std::string> got = EncodeStream(stream);
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(got.error().message.ends_with("year outside of range [0,9999]"));
}

TEST(Json, DataFileRoundTripsKeepingNullAndEmptyLists) {
  for (std::string_view file : {
           R"({"Snapshots":null})",
           R"({"Snapshots":[]})",
           R"({"Snapshots":[{"Time":"2023-11-14T22:13:20.000000001+02:00","Windows":[],)"
           R"("Active":-5,"Visible":null}]})",
           R"({"Snapshots":[{"Time":"2023-11-14T22:13:20Z","Windows":[{"ID":1,"Desktop":2,)"
           R"("Name":"\u003c\u003e\u0026 \u2028 \\ \u0000 \u001f"}],"Active":0,"Visible":[]}]})",
       }) {
    Result<Stream> stream = DecodeStream(file);
    ASSERT_TRUE(stream.ok()) << file << ": " << stream.error().message;
    EXPECT_EQ(*EncodeStream(*stream), file);
  }
}

TEST(Json, ReadsKeysInAnyLetterCaseAndIgnoresUnknownOnes) {
  Result<Stream> stream = DecodeStream(
      R"({"snapshots":[{"TIME":"2023-11-14T22:13:20Z","windows":[{"id":7,"DESKTOP":1,)"
      R"("name":"x","extra":[1,{"a":2}]}],"aCtIvE":7,"visible":[7],"other":null}],"x":1})");
  ASSERT_TRUE(stream.ok()) << stream.error().message;
  EXPECT_EQ(*EncodeStream(*stream),
            R"({"Snapshots":[{"Time":"2023-11-14T22:13:20Z","Windows":[{"ID":7,"Desktop":1,)"
            R"("Name":"x"}],"Active":7,"Visible":[7]}]})");
}

TEST(Json, MissingKeysAndNullsLeaveZeroValues) {
  Result<Stream> stream =
      DecodeStream(R"({"Snapshots":[{},{"Time":null,"Active":null,"Windows":[{"Name":null}]}]})");
  ASSERT_TRUE(stream.ok()) << stream.error().message;
  EXPECT_EQ(*EncodeStream(*stream),
            R"({"Snapshots":[{"Time":"0001-01-01T00:00:00Z","Windows":null,"Active":0,)"
            R"("Visible":null},{"Time":"0001-01-01T00:00:00Z","Windows":[{"ID":0,"Desktop":0,)"
            R"("Name":""}],"Active":0,"Visible":null}]})");
  EXPECT_EQ(*DecodeStream("null"), Stream{});
  EXPECT_EQ(*DecodeStream("{}"), Stream{});
}

TEST(Json, LaterKeysForTheSameFieldWin) {
  Result<Snapshot> s = DecodeSnapshot(R"({"Active":1,"active":2})");
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s->Active, 2);
}

TEST(Json, ReadsIntegersToTheEdgesOf64Bits) {
  for (int64_t value : {int64_t{0}, int64_t{-7}, int64_t{999999999999999999},
                        int64_t{1000000000000000000}, int64_t{1234567890123456789},
                        std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min()}) {
    Result<Snapshot> s = DecodeSnapshot(R"({"Active":)" + std::to_string(value) + "}");
    ASSERT_TRUE(s.ok()) << value << ": " << s.error().message;
    EXPECT_EQ(s->Active, value);
  }
  EXPECT_EQ(DecodeSnapshot(R"({"Active":-9223372036854775809})").error().message,
            "json: at offset 10: Active: the number -9223372036854775809 does not fit 64 bits");
  EXPECT_EQ(DecodeSnapshot(R"({"Active":01})").error().message,
            "json: at offset 11: want ',' or '}' after an object member, got '1'");
}

TEST(Json, InvalidUtf8InTheFileReadsAsReplacementCharacters) {
  Result<Stream> stream = DecodeStream("{\"Snapshots\":[{\"Windows\":[{\"Name\":\"a\xFF\"}]}]}");
  ASSERT_TRUE(stream.ok()) << stream.error().message;
  EXPECT_EQ(stream->Snapshots[0].Windows[0].Name, "a\xEF\xBF\xBD");
}

TEST(Json, ReadErrorsNameWhatIsWrong) {
  struct Case {
    std::string_view file, want;
  } cases[] = {
      {"", "EOF"},
      {" \n\t\r ", "EOF"},
      {"[]", "json: at offset 0: want an object, got an array"},
      {R"({"Snapshots":{}})", "json: at offset 13: Snapshots: want an array, got an object"},
      {R"({"Snapshots":[null]})", "json: at offset 14: Snapshots[0]: want an object, got null"},
      {R"({"Snapshots":[{"Windows":[null]}]})",
       "json: at offset 26: Snapshots[0].Windows[0]: want an object, got null"},
      {R"({"Snapshots":[{"Active":1.5}]})",
       "json: at offset 24: Snapshots[0].Active: want an integer, got the number 1.5"},
      {R"({"Snapshots":[{"Active":"1"}]})",
       "json: at offset 24: Snapshots[0].Active: want an integer, got a string"},
      {R"({"Snapshots":[{"Active":9223372036854775808}]})",
       "json: at offset 24: Snapshots[0].Active: the number 9223372036854775808 does not fit 64 "
       "bits"},
      {R"({"Snapshots":[{"Visible":[1,true]}]})",
       "json: at offset 28: Snapshots[0].Visible[1]: want an integer, got a boolean"},
      {R"({"Snapshots":[{"Windows":[{"Name":3}]}]})",
       "json: at offset 34: Snapshots[0].Windows[0].Name: want a string, got the number 3"},
      {R"({"Snapshots":[{"Time":"yesterday"}]})",
       "json: at offset 22: Snapshots[0].Time: cannot read time \"yesterday\": want RFC 3339 "
       "text"},
      {R"({"Snapshots":[{"Time":0}]})",
       "json: at offset 22: Snapshots[0].Time: want a time as RFC 3339 text, got the number 0"},
      // Anything after the value would be lost by the next rewrite: refused.
      {R"({"Snapshots":[]} {"Snapshots":[]})", "json: at offset 17: more follows the JSON value"},
      {"{}\nx", "json: at offset 3: more follows the JSON value"},
  };
  for (const Case& c : cases) {
    Result<Stream> stream = DecodeStream(c.file);
    ASSERT_FALSE(stream.ok()) << c.file;
    EXPECT_EQ(stream.error().message, c.want) << c.file;
  }
  for (std::string_view broken : {"{", R"({"Snapshots":[})", "{x}", "nul", "1 2"}) {
    Result<Stream> stream = DecodeStream(broken);
    ASSERT_FALSE(stream.ok()) << broken;
    EXPECT_TRUE(stream.error().message.starts_with("json: ")) << stream.error().message;
  }
}

TEST(Json, SyntaxErrorsNameTheirOffset) {
  struct Case {
    std::string_view file, want;
  } cases[] = {
      {"{", "json: at offset 1: want a string as object key, got the end of the input"},
      {R"({"Snapshots":[})", "json: at offset 14: Snapshots[0]: want a value, got '}'"},
      {"{x}", "json: at offset 1: want a string as object key, got 'x'"},
      {R"({"a" 1})", "json: at offset 5: want ':' after an object key, got '1'"},
      {R"({"a":1,})", "json: at offset 7: want a string as object key, got '}'"},
      {R"({"a":[1 2]})", "json: at offset 8: want ',' or ']' after an array element, got '2'"},
      {R"({"a":{"b":1]})", "json: at offset 11: want ',' or '}' after an object member, got ']'"},
      {"nul", "json: at offset 0: want a value, got 'n'"},
      {"1 2", "json: at offset 0: want an object, got the number 1"},
      {R"({"a":tru})", "json: at offset 5: want a value, got 't'"},
      {R"({"a":01})", "json: at offset 6: want ',' or '}' after an object member, got '1'"},
      {R"({"a":-})", "json: at offset 5: a number needs digits"},
      {R"({"a":1.})", "json: at offset 5: a number needs digits after its decimal point"},
      {R"({"a":1e+})", "json: at offset 5: a number needs digits in its exponent"},
      {"{\"a\":\"x", "json: at offset 5: the string does not end"},
      {"{\"a\":\"x\ny\"}",
       "json: at offset 7: a control character (byte 10) must be escaped in a string"},
      {R"({"a":"\x"})", "json: at offset 6: invalid escape in a string"},
      {R"({"a":"\u12"})", "json: at offset 6: \\u wants four hexadecimal digits"},
      {R"({"a":"\ud800"})",
       "json: at offset 6: a \\u escape of a high surrogate wants a low surrogate after it"},
      {R"({"a":"\udc00"})",
       "json: at offset 6: a \\u escape of a low surrogate without a high one before it"},
      {"{\"a\":\xff}", "json: at offset 5: want a value, got byte 255"},
      {R"({"Snapshots":[{"Windows":[{"Name":"x" "y"}]}]})",
       "json: at offset 38: Snapshots[0].Windows[0]: want ',' or '}' after an object member, got "
       "'\"'"},
  };
  for (const Case& c : cases) {
    Result<Stream> stream = DecodeStream(c.file);
    ASSERT_FALSE(stream.ok()) << c.file;
    EXPECT_EQ(stream.error().message, c.want) << c.file;
  }
}

// Small files made to stop the reader: each gets its error, quickly and without a crash.
TEST(Json, CraftedFilesGetAnErrorAndNoCrash) {
  const std::string deep_in_object = "{\"Other\":" + std::string(100000, '[');
  Result<Stream> deep = DecodeStream(deep_in_object);
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error().message, "json: at offset 1008: nesting deeper than 1000 levels");

  // Exactly as deep as allowed: the outer object and 999 arrays.
  std::string deepest = "{\"Other\":" + std::string(999, '[') + std::string(999, ']') + "}";
  EXPECT_TRUE(DecodeStream(deepest).ok());

  const std::string deep_at_top(100000, '[');
  EXPECT_EQ(DecodeStream(deep_at_top).error().message,
            "json: at offset 0: want an object, got an array");
  EXPECT_EQ(DecodeStream(R"({"Snapshots":[{"Windows":[{"Name":)" + std::string(100000, '['))
                .error()
                .message,
            "json: at offset 34: Snapshots[0].Windows[0].Name: want a string, got an array");

  EXPECT_EQ(
      DecodeStream(R"({"Snapshots":[{"Windows":[{"ID":1e400,"Desktop":0}]}],"x":1e400})")
          .error()
          .message,
      "json: at offset 32: Snapshots[0].Windows[0].ID: want an integer, got the number 1e400");
  EXPECT_TRUE(DecodeStream(R"({"Snapshots":[{"Other":1e400}],"x":-1e-400})").ok());
  std::string long_number = R"({"Snapshots":[{"Active":)" + std::string(100000, '9') + "}]}";
  EXPECT_EQ(DecodeStream(long_number).error().message,
            "json: at offset 24: Snapshots[0].Active: the number " + std::string(40, '9') +
                "... does not fit 64 bits");

  // Many keys in one object, every one of them read: the last one wins.
  std::string keys = R"({"Snapshots":[{)";
  for (int i = 0; i < 200000; ++i)
    keys += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  for (int i = 0; i < 1000; ++i)
    keys += "\"active\":" + std::to_string(i) + ",";
  keys += "\"Active\":7}]}";
  Result<Stream> many = DecodeStream(keys);
  ASSERT_TRUE(many.ok()) << many.error().message;
  EXPECT_EQ(many->Snapshots.at(0).Active, 7);
}

TEST(Json, StringsAreDecodedWhereverTheyStand) {
  // Escaped keys name fields too; a pair of surrogates is one character; a byte order mark
  // before the value is skipped.
  Result<Stream> stream = DecodeStream(
      "\xEF\xBB\xBF{\"\\u0053napshots\":[{\"Windows\":[{\"N\\u0061me\":"
      "\"\\ud83d\\ude00\\/\\b\\f\\u00e9\xC3\xA9\xC3\"}]}]}");
  ASSERT_TRUE(stream.ok()) << stream.error().message;
  EXPECT_EQ(stream->Snapshots.at(0).Windows.at(0).Name,
            "\xF0\x9F\x98\x80/\b\f\xC3\xA9\xC3\xA9\xEF\xBF\xBD");
  EXPECT_EQ(DecodeStream("\xEF\xBB\xBF \n").error().message, "EOF");
}

// Records what the reader hands on, as the data file would hold it.
class Recorder : public SnapshotSink {
 public:
  Result<void> Restart() override {
    seen += "restart;";
    return {};
  }
  Result<void> Add(Snapshot& snapshot) override {
    std::string json;
    if (Result<void> r = AppendSnapshot(json, snapshot); !r)
      return r;
    seen += json + ";";
    if (++added == fail_at)
      return Error{"the sink is full"};
    return {};
  }
  std::string seen;
  int added = 0;
  int fail_at = -1;
};

TEST(Json, TheReaderHandsOnEachSnapshotAsItIsRead) {
  // Windows are refilled in place from one snapshot to the next: nothing of one is left in
  // the next.
  const std::string_view file =
      R"({"Snapshots":[{"Windows":[{"ID":1,"Name":"a long title number one"},{"ID":2,"Name":"b"},)"
      R"({"ID":3,"Name":"c"}]},{"Windows":[{"Desktop":4}],"Visible":[]},{"Active":9}]})";
  Recorder recorder;
  Result<EmptyList> shape = ReadStream(file, recorder);
  ASSERT_TRUE(shape.ok()) << shape.error().message;
  EXPECT_EQ(*shape, EmptyList::Array);
  const std::string zero = R"("Time":"0001-01-01T00:00:00Z")";
  EXPECT_EQ(recorder.seen,
            "restart;{" + zero +
                R"(,"Windows":[{"ID":1,"Desktop":0,"Name":"a long title number one"},)"
                R"({"ID":2,"Desktop":0,"Name":"b"},{"ID":3,"Desktop":0,"Name":"c"}],"Active":0,)"
                R"("Visible":null};{)" +
                zero + R"(,"Windows":[{"ID":0,"Desktop":4,"Name":""}],"Active":0,"Visible":[]};{)" +
                zero + R"(,"Windows":null,"Active":9,"Visible":null};)");

  // A list named twice: the later one replaces what the earlier one handed on.
  Recorder twice;
  shape = ReadStream(R"({"Snapshots":[{"Active":1}],"snapshots":null})", twice);
  ASSERT_TRUE(shape.ok());
  EXPECT_EQ(*shape, EmptyList::Null);
  EXPECT_EQ(twice.seen,
            "restart;{" + zero + R"(,"Windows":null,"Active":1,"Visible":null};restart;)");
  Result<Stream> stream =
      DecodeStream(R"({"Snapshots":[{"Active":1}],"SNAPSHOTS":[{"Active":2}]})");
  ASSERT_TRUE(stream.ok());
  ASSERT_EQ(stream->Snapshots.size(), 1u);
  EXPECT_EQ(stream->Snapshots[0].Active, 2);
  EXPECT_FALSE(DecodeStream(R"({"Snapshots":[{"Active":"x"}],"snapshots":[]})").ok());

  // The sink's error ends the reading, unchanged.
  Recorder full;
  full.fail_at = 2;
  shape = ReadStream(R"({"Snapshots":[{},{},{}]})", full);
  ASSERT_FALSE(shape.ok());
  EXPECT_EQ(shape.error().message, "the sink is full");
  EXPECT_EQ(full.added, 2);
}

// A source that hands out `text` at most `piece` bytes at a time, counting what it gave.
ReadMore Pieces(std::string_view text, size_t piece, size_t* given = nullptr) {
  return [=](char* into, size_t size) mutable -> Result<size_t> {
    size_t n = std::min({size, piece, text.size()});
    std::memcpy(into, text.data(), n);
    text.remove_prefix(n);
    if (given != nullptr)
      *given += n;
    return n;
  };
}

// What reading `file` gives (the general way, with Reading::General): the stream written
// anew, or the error.
template <typename Source>
std::string Outcome(const Source& source, Reading reading = Reading::Quick) {
  Stream stream;
  class : public SnapshotSink {
   public:
    Result<void> Restart() override {
      stream->Snapshots.clear();
      return {};
    }
    Result<void> Add(Snapshot& s) override {
      stream->Snapshots.push_back(s);
      return {};
    }
    Stream* stream;
  } collect;
  collect.stream = &stream;
  Result<EmptyList> shape = ReadStream(source, collect, false, reading);
  if (!shape)
    return shape.error().message;
  stream.snapshots_when_empty = *shape;
  Result<std::string> written = EncodeStream(stream);
  return written ? *written : written.error().message;
}

TEST(Json, ReadingAPieceAtATimeGivesWhatTheWholeTextGives) {
  std::ifstream fixture(TEST_SOURCE_DIR "/tests/fixtures/compat.json", std::ios::binary);
  std::string compat((std::istreambuf_iterator<char>(fixture)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(compat.empty());
  std::vector<std::string> files = {
      compat,
      "",
      "  \n",
      "\xEF\xBB\xBF{}",
      R"({"Snapshots":[{"Windows":[{"Name":"\ud83d\ude00 \u00e9 \n"}],"Active":-12345}]} )",
      R"({"Snapshots":[{"Active":123456789012345678901}]})",
      R"({"Snapshots":[{"Active":1.5e3}]})",
      R"({"Snapshots":[{"Time":"2024-01-01T00:00:00Z"},{"Time":"x"}]})",
      R"({"Snapshots":[{"Windows":[{"Name":"unterminated)",
      R"({"Snapshots":[{"Windows":[{"Name":"\ud800 lone"}]}]})",
      R"({"Snapshots":[],"snapshots":[{}]} trailing)",
      "{\"x\":" + std::string(1200, '[') + std::string(1200, ']') + "}",
      "{\"Snapshots\":[{\"Windows\":[{\"Name\":\"" + std::string(3 << 20, 'n') + "\"}]}]}",
  };
  for (const std::string& file : files) {
    std::string whole = Outcome(std::string_view(file));
    for (size_t piece : {1, 3, 4096})
      EXPECT_EQ(Outcome(Pieces(file, piece)), whole) << file.substr(0, 80) << " by " << piece;
  }
}

// Rewrites what the reader hands on as `track -o` does: a snapshot in the written form as its
// text, any other written anew; counts the texts taken.
class CopyThrough : public SnapshotSink {
 public:
  CopyThrough() { writer_.emplace(out); }
  Result<void> Restart() override {
    out.clear();
    writer_.emplace(out);
    return {};
  }
  Result<void> Add(Snapshot& snapshot) override { return writer_->Add(snapshot); }
  bool TakesWrittenText() const override { return true; }
  Result<void> AddWritten(std::string_view text) override {
    ++copied;
    writer_->AddWritten(text);
    return {};
  }
  void Finish(EmptyList shape) { writer_->Finish(shape); }
  std::string out;
  int copied = 0;

 private:
  std::optional<StreamWriter> writer_;
};

std::string GeneralOutcome(std::string_view file) {
  return Outcome(file, Reading::General);
}

// Snapshots in the written form are read quickly and copied through as they are; every other
// form, and every error, is the general reader's, with the same records, texts and offsets.
TEST(Json, SnapshotsInTheWrittenFormAreCopiedThroughAndReadAlike) {
  const std::string written =
      R"({"Time":"2024-03-01T09:00:00.783694392+02:00","Windows":[{"ID":60817415,"Desktop":0,)"
      R"("Name":"Inbox \u003c3\u003e \u0026 \"q\" \\ \n\t\r \u0001\u001f é 😀 - Mail"},)"
      R"({"ID":-1,"Desktop":-1,"Name":""}],"Active":60817415,"Visible":[60817415,-1,7]})";
  struct Case {
    std::string snapshot;
    bool copied;  // whether it is in the written form
  } cases[] = {
      {written, true},
      {R"({"Time":"2024-01-01T00:00:00Z","Windows":null,"Active":0,"Visible":null})", true},
      {R"({"Time":"0001-01-01T00:00:00Z","Windows":[],"Active":0,"Visible":[]})", true},
      {R"({"Time":"2024-01-01T00:00:00.5-07:30","Windows":[{"ID":9223372036854775807,)"
       R"("Desktop":-9223372036854775808,"Name":"x"}],"Active":1234567890123456789,)"
       R"("Visible":[12345678,123456789,1234567890123456]})",
       true},
      // Read alike, but not in the written form: written anew.
      {R"({"Time":"2024-01-01T00:00:00Z","Windows":null,"Active":-0,"Visible":null})", false},
      {R"({"Time":"2024-01-01T00:00:00+00:00","Windows":null,"Active":0,"Visible":null})", false},
      {R"({"Time":"2024-01-01T00:00:00.50Z","Windows":null,"Active":0,"Visible":null})", false},
      {R"({"Time":"2024-01-01T00:00:00Z","Windows":[{"ID":1,"Desktop":0,"Name":"a<b"}],)"
       R"("Active":0,"Visible":null})",
       false},
      {R"({"Time":"2024-01-01T00:00:00Z","Windows":[{"ID":1,"Desktop":0,"Name":"a\/b"}],)"
       R"("Active":0,"Visible":null})",
       false},
      {R"({"Time":"2024-01-01T00:00:00Z","Windows":[{"ID":1,"Desktop":0,"Name":"\u00e9"}],)"
       R"("Active":0,"Visible":null})",
       false},
      {R"({"Time":"2024-01-01T00:00:00Z","Windows":[{"ID":1,"Desktop":0,"Name":"\u003C"}],)"
       R"("Active":0,"Visible":null})",
       false},
      {R"({"Time":"2024-01-01T00:00:00Z","Windows":[{"ID":1,"Desktop":0,"Name":"\u000a"}],)"
       R"("Active":0,"Visible":null})",
       false},
      {R"({"Time":"2024-01-01T00:00:00Z","Windows":[{"ID":1,"Desktop":0,"Name":"\ud83d\ude00"}],)"
       R"("Active":0,"Visible":null})",
       false},
      {"{\"Time\":\"2024-01-01T00:00:00Z\",\"Windows\":[{\"ID\":1,\"Desktop\":0,\"Name\":"
       "\"\xE2\x80\xA8 \xFF\"}],\"Active\":0,\"Visible\":null}",
       false},
      {R"({ "Time":"2024-01-01T00:00:00Z","Windows":null,"Active":0,"Visible":null})", false},
      {R"({"time":"2024-01-01T00:00:00Z","Windows":null,"Active":0,"Visible":null})", false},
      {R"({"Windows":null,"Time":"2024-01-01T00:00:00Z","Active":0,"Visible":null})", false},
      {R"({"Time":"2024-01-01T00:00:00Z","Windows":null,"Active":0})", false},
      {R"({"Time":"2024-01-01T00:00:00Z","Windows":null,"Active":0,"Visible":null,"X":1})", false},
      {R"({"Time":"2024-01-01T00:00:00Z","Windows":[{"ID":1,"Name":"a","Desktop":0}],)"
       R"("Active":0,"Visible":null})",
       false},
      // Errors.
      {R"({"Time":"2024-01-01T00:00:00Z","Windows":null,"Active":9223372036854775808,)"
       R"("Visible":null})",
       false},
      {R"({"Time":"2024-01-01T00:00:00Z","Windows":null,"Active":012,"Visible":null})", false},
      {R"({"Time":"2024-01-01T00:00:00Z","Windows":null,"Active":1.0,"Visible":null})", false},
      {R"({"Time":"2024-01-01T00:00:00Z","Windows":null,"Active":1e3,"Visible":null})", false},
      {R"({"Time":"2024-01-01T00:00:00Z","Windows":null,"Active":0,"Visible":[1,]})", false},
      {R"({"Time":"2024-13-01T00:00:00Z","Windows":null,"Active":0,"Visible":null})", false},
      {R"({"Time":"2024-01-01T00:00:00Z","Windows":[null],"Active":0,"Visible":null})", false},
      {"{\"Time\":\"2024-01-01T00:00:00Z\",\"Windows\":[{\"ID\":1,\"Desktop\":0,\"Name\":"
       "\"a\tb\"}],\"Active\":0,\"Visible\":null}",
       false},
      {R"({"Time":"2024-01-01T00:00:00Z","Windows":[{"ID":1,"Desktop":0,"Name":"\ud800"}],)"
       R"("Active":0,"Visible":null})",
       false},
  };
  for (const Case& c : cases) {
    // After a snapshot in the written form, so that a snapshot is never the first.
    const std::string file = R"({"Snapshots":[)" + written + "," + c.snapshot + "]}\n";
    const std::string want = GeneralOutcome(file);
    EXPECT_EQ(Outcome(std::string_view(file)), want) << c.snapshot;
    for (size_t piece : {size_t{1}, size_t{5}, size_t{4096}}) {
      CopyThrough copy;
      Result<EmptyList> shape = ReadStream(Pieces(file, piece), copy, false);
      if (shape)
        copy.Finish(*shape);
      EXPECT_EQ(shape ? copy.out : shape.error().message, want) << c.snapshot << " by " << piece;
      if (shape) {
        EXPECT_EQ(copy.copied, c.copied ? 2 : 1) << c.snapshot << " by " << piece;
      }
      EXPECT_EQ(Outcome(Pieces(file, piece)), want) << c.snapshot << " by " << piece;
    }
  }
  // Cut anywhere, the file gets the general reader's error.
  const std::string file = R"({"Snapshots":[)" + written + "," + written + "]}";
  for (size_t size = 0; size < file.size(); ++size) {
    const std::string_view cut = std::string_view(file).substr(0, size);
    CopyThrough copy;
    Result<EmptyList> shape = ReadStream(Pieces(cut, 7), copy, false);
    ASSERT_FALSE(shape) << cut;
    EXPECT_EQ(shape.error().message, GeneralOutcome(cut)) << size;
  }
}

// Times of an hour already read are read from their minutes and seconds: they must still
// read (and fail) as every time does.
TEST(Json, TimesOfAnHourReadBeforeReadAsAnyTime) {
  auto snapshot = [](std::string_view time) {
    return R"({"Time":")" + std::string(time) + R"(","Windows":null,"Active":0,"Visible":null})";
  };
  const std::vector<std::string_view> times = {"2024-03-31T02:10:00.5+02:00",
                                               "2024-03-31T02:59:59+02:00",
                                               "2024-03-31T02:30:00.123456789123+02:00",
                                               "2024-03-31T02:30:00Z",
                                               "2024-03-31T02:00:00-02:00",
                                               "2024-03-31T03:00:00+02:00",
                                               "2024-03-31T02:07:09+02:00",
                                               "2024-03-31T02:07:09.1234567+02:00",
                                               "2024-03-31T02:07:09.12345678+02:00",
                                               "2024-03-31T02:07:09.123456789+02:00",
                                               "2024-03-31T02:07:09.000000001+02:00"};
  std::string file = R"({"Snapshots":[)";
  for (std::string_view time : times)
    file += snapshot(time) + ",";
  const std::string valid = file.substr(0, file.size() - 1) + "]}";
  EXPECT_EQ(Outcome(std::string_view(valid)), GeneralOutcome(valid));
  // The records themselves, zones and their names included.
  auto records = [&](Reading reading) {
    Stream stream;
    class : public SnapshotSink {
     public:
      Result<void> Restart() override { return {}; }
      Result<void> Add(Snapshot& s) override {
        stream->Snapshots.push_back(s);
        return {};
      }
      Stream* stream;
    } collect;
    collect.stream = &stream;
    EXPECT_TRUE(ReadStream(valid, collect, false, reading).ok());
    return stream;
  };
  Stream quick = records(Reading::Quick);
  ASSERT_EQ(quick.Snapshots.size(), times.size());
  EXPECT_TRUE(quick == records(Reading::General));
  EXPECT_EQ(quick.Snapshots[2].Time.nanoseconds, 123456789);
  EXPECT_EQ(quick.Snapshots[8].Time.nanoseconds, 123456780);
  EXPECT_EQ(quick.Snapshots[10].Time.nanoseconds, 1);
  for (std::string_view bad :
       {"2024-03-31T02:60:00+02:00", "2024-03-31T02:30:60+02:00", "2024-03-31T02:30:00.+02:00",
        "2024-03-31T02:3a:00+02:00", "2024-03-31T02:30:00+02:00x", "2024-03-31T02:30:00"}) {
    const std::string with_bad = file + snapshot(bad) + "]}";
    EXPECT_EQ(Outcome(std::string_view(with_bad)), GeneralOutcome(with_bad)) << bad;
  }
}

TEST(Json, ASourceThatFailsEndsTheReadingWithItsError) {
  const std::string file = R"({"Snapshots":[{"Active":1},{"Active":2}]})";
  ReadMore failing = [sent = false, &file](char* into, size_t size) mutable -> Result<size_t> {
    if (sent)
      return Error{"read data.json: Input/output error"};
    sent = true;
    size_t n = std::min<size_t>(size, 20);
    std::memcpy(into, file.data(), n);
    return n;
  };
  EXPECT_EQ(Outcome(failing), "read data.json: Input/output error");

  // One snapshot is read, and nothing after it.
  size_t given = 0;
  Result<Snapshot> one = DecodeSnapshot(Pieces(R"({"Active":4} and whatever follows)", 1, &given));
  ASSERT_TRUE(one.ok()) << one.error().message;
  EXPECT_EQ(one->Active, 4);
  EXPECT_EQ(given, 12u);
}

TEST(Json, ASnapshotIsTheFirstValueWhateverFollows) {
  Result<Snapshot> s = DecodeSnapshot(R"( {"Windows":[{"ID":3,"Name":"}{"}]} trailing {)");
  ASSERT_TRUE(s.ok()) << s.error().message;
  ASSERT_EQ(s->Windows.size(), 1u);
  EXPECT_EQ(s->Windows[0].Name, "}{");
  EXPECT_EQ(DecodeSnapshot("").error().message, "EOF");
  EXPECT_EQ(DecodeSnapshot(R"({"Windows":7})").error().message,
            "json: at offset 11: Windows: want an array, got the number 7");
}

}  // namespace
}  // namespace pelto
