#include "lib/json.h"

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
  };
  for (const Case& c : cases)
    EXPECT_EQ(EncodeString(c.in), c.want) << c.in;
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
      {"[]", "json: want an object, got an array"},
      {R"({"Snapshots":{}})", "json: Snapshots: want an array, got an object"},
      {R"({"Snapshots":[null]})", "json: Snapshots[0]: want an object, got null"},
      {R"({"Snapshots":[{"Windows":[null]}]})",
       "json: Snapshots[0].Windows[0]: want an object, got null"},
      {R"({"Snapshots":[{"Active":1.5}]})",
       "json: Snapshots[0].Active: want an integer, got the number 1.5"},
      {R"({"Snapshots":[{"Active":"1"}]})",
       "json: Snapshots[0].Active: want an integer, got a string"},
      {R"({"Snapshots":[{"Active":9223372036854775808}]})",
       "json: Snapshots[0].Active: the number 9223372036854775808 does not fit 64 bits"},
      {R"({"Snapshots":[{"Visible":[1,true]}]})",
       "json: Snapshots[0].Visible[1]: want an integer, got a boolean"},
      {R"({"Snapshots":[{"Windows":[{"Name":3}]}]})",
       "json: Snapshots[0].Windows[0].Name: want a string, got the number 3"},
      {R"({"Snapshots":[{"Time":"yesterday"}]})",
       "json: Snapshots[0].Time: cannot read time \"yesterday\": want RFC 3339 text"},
      {R"({"Snapshots":[{"Time":0}]})",
       "json: Snapshots[0].Time: want a time as RFC 3339 text, got the number 0"},
      // Anything after the value would be lost by the next rewrite: refused.
      {R"({"Snapshots":[]} {"Snapshots":[]})", "json: more follows the JSON value, from byte 18"},
      {"{}\nx", "json: more follows the JSON value, from byte 4"},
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

TEST(Json, ASnapshotIsTheFirstValueWhateverFollows) {
  Result<Snapshot> s = DecodeSnapshot(R"( {"Windows":[{"ID":3,"Name":"}{"}]} trailing {)");
  ASSERT_TRUE(s.ok()) << s.error().message;
  ASSERT_EQ(s->Windows.size(), 1u);
  EXPECT_EQ(s->Windows[0].Name, "}{");
  EXPECT_EQ(DecodeSnapshot("").error().message, "EOF");
  EXPECT_EQ(DecodeSnapshot(R"({"Windows":7})").error().message,
            "json: Windows: want an array, got the number 7");
}

}  // namespace
}  // namespace pelto
