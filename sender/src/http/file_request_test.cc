/*
 * Checks the date conversions, the Range parser and the decision that rests on both, each as a
 * plain call without a server or a file on disk. The parser is tested on ranges as written, with
 * -1 for an absent end, while the decision is tested on ranges already resolved against the file's
 * size. The conditional cases turn on dates one second either side of the modification time, where
 * the comparisons change their result.
 */
#include "http/file_request.h"

#include <gtest/gtest.h>

namespace tavo {
namespace {

// This number and the text of kAt must name the same second, or the equality cases (304, If-Range)
// fail.
constexpr std::time_t kModified = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
const std::string kAt = "Sun, 06 Nov 1994 08:49:37 GMT";
const std::string kBefore = "Sun, 06 Nov 1994 08:49:36 GMT";
const std::string kAfter = "Sun, 06 Nov 1994 08:49:38 GMT";

TEST(HttpDate, Forms) {
  EXPECT_EQ(HttpDate(kModified), kAt);
  EXPECT_EQ(ParseHttpDate(kAt), kModified);
  // strptime reads a two-digit year from 69 to 99 as 19xx, so 94 gives 1994.
  EXPECT_EQ(ParseHttpDate("Sunday, 06-Nov-94 08:49:37 GMT"), kModified);
  EXPECT_EQ(ParseHttpDate("Sun Nov  6 08:49:37 1994"), kModified);
  EXPECT_EQ(ParseHttpDate("yesterday"), std::nullopt);
  // A format counts only if it uses up the whole text, so a valid date with something after it is
  // refused.
  EXPECT_EQ(ParseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT trailing"), std::nullopt);
}

TEST(RangeHeader, Parsing) {
  using R = std::vector<ByteRange>;
  EXPECT_EQ(ParseRangeHeader("bytes=0-99"), (R{{0, 99}}));
  // For a suffix the length stands in the second field: "-5" becomes {-1, 5}. The empty element
  // after the last comma is skipped.
  EXPECT_EQ(ParseRangeHeader("Bytes= 0-0 , 10- ,-5,"), (R{{0, 0}, {10, -1}, {-1, 5}}));
  // Each fails at its own check: reversed ends, no range at all, a non-digit, another unit, no
  // equals sign, no dash.
  for (const char* bad : {"bytes=5-2", "bytes=", "bytes=x-1", "items=0-1", "0-1", "bytes=1"})
    EXPECT_EQ(ParseRangeHeader(bad), std::nullopt) << bad;
}

TEST(DecideFileAnswer, ConditionsAndRanges) {
  struct Case {
    std::string name;
    // Headers a case doesn't name stay nullopt, which differs from present but empty. Designated
    // initializers must follow the order of the fields in FileRequest.
    FileRequest request;
    int status;
    std::vector<ByteRange> ranges;
  };
  // The last byte is 999, so the suffix "-10" resolves to 1000 - 10 = 990 up to 999.
  const FileFacts file{.size = 1000, .modified = kModified};
  // "bytes=-0" parses but selects nothing, hence 416, whereas "bytes=9-1" does not parse and is
  // ignored, hence 200. The long list has 33 ranges, one over kMaxRanges.
  const std::vector<Case> cases = {
      {"plain GET", {.method = "GET"}, 200, {}},
      {"single range", {.method = "GET", .range = "bytes=0-99"}, 206, {{0, 99}}},
      {"end beyond the file is cut",
       {.method = "GET", .range = "bytes=900-5000"},
       206,
       {{900, 999}}},
      {"open end", {.method = "GET", .range = "bytes=990-"}, 206, {{990, 999}}},
      {"suffix", {.method = "GET", .range = "bytes=-10"}, 206, {{990, 999}}},
      {"suffix longer than the file", {.method = "GET", .range = "bytes=-5000"}, 206, {{0, 999}}},
      {"several ranges", {.method = "GET", .range = "bytes=0-9,20-29"}, 206, {{0, 9}, {20, 29}}},
      {"unsatisfiable ones dropped",
       {.method = "GET", .range = "bytes=0-9,2000-3000"},
       206,
       {{0, 9}}},
      {"nothing satisfiable", {.method = "GET", .range = "bytes=1000-"}, 416, {}},
      {"zero suffix", {.method = "GET", .range = "bytes=-0"}, 416, {}},
      {"bad Range ignored", {.method = "GET", .range = "bytes=9-1"}, 200, {}},
      {"Range ignored for HEAD", {.method = "HEAD", .range = "bytes=0-1"}, 200, {}},
      {"too many ranges: whole file",
       {.method = "GET",
        .range = "bytes=0-0,2-2,4-4,6-6,8-8,10-10,12-12,14-14,16-16,18-18,20-20,22-22,24-24,"
                 "26-26,28-28,30-30,32-32,34-34,36-36,38-38,40-40,42-42,44-44,46-46,48-48,"
                 "50-50,52-52,54-54,56-56,58-58,60-60,62-62,64-64"},
       200,
       {}},
      {"not modified since", {.method = "GET", .if_modified_since = kAt}, 304, {}},
      {"modified since", {.method = "GET", .if_modified_since = kBefore}, 200, {}},
      {"bad since date ignored", {.method = "GET", .if_modified_since = "soon"}, 200, {}},
      {"since only for GET and HEAD", {.method = "POST", .if_modified_since = kAfter}, 200, {}},
      {"HEAD not modified", {.method = "HEAD", .if_modified_since = kAfter}, 304, {}},
      {"unmodified since", {.method = "GET", .if_unmodified_since = kAt}, 200, {}},
      {"modified after the date", {.method = "GET", .if_unmodified_since = kBefore}, 412, {}},
      {"If-Match any", {.method = "GET", .if_match = "*", .if_unmodified_since = kBefore}, 200, {}},
      {"If-Match a tag the file lacks", {.method = "GET", .if_match = "\"abc\""}, 412, {}},
      {"If-None-Match any", {.method = "GET", .if_none_match = "*"}, 304, {}},
      {"If-None-Match any, POST", {.method = "POST", .if_none_match = "*"}, 412, {}},
      {"If-None-Match a tag overrides the date",
       {.method = "GET", .if_none_match = "\"x\"", .if_modified_since = kAfter},
       200,
       {}},
      {"If-Range date matches",
       {.method = "GET", .if_range = kAt, .range = "bytes=0-9"},
       206,
       {{0, 9}}},
      {"If-Range date differs",
       {.method = "GET", .if_range = kAfter, .range = "bytes=0-9"},
       200,
       {}},
      {"If-Range tag", {.method = "GET", .if_range = "\"v1\"", .range = "bytes=0-9"}, 200, {}},
      {"If-Range without Range", {.method = "GET", .if_range = kAfter}, 200, {}},
  };
  for (const Case& c : cases) {
    FileAnswer answer = DecideFileAnswer(c.request, file);
    EXPECT_EQ(answer.status, c.status) << c.name;
    EXPECT_EQ(answer.ranges, c.ranges) << c.name;
  }
  // In an empty file even offset 0 lies past the end, so the open range is dropped and none is
  // left.
  EXPECT_EQ(DecideFileAnswer({.method = "GET", .range = "bytes=0-"}, {.size = 0}).status, 416);
}

}  // namespace
}  // namespace tavo
