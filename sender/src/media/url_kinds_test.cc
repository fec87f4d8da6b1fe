/*
 * Checks how texts are sorted into video links, other URLs and the rest, and how a request URI and
 * its query come apart. The table follows an order of questions: IsYoutubeURL is asked first, and
 * IsOtherScheme only when that found no link. The second test looks at the parsed parts directly.
 */
#include "media/url_kinds.h"

#include <gtest/gtest.h>

namespace tavo {
namespace {

TEST(UrlKinds, Classification) {
  struct Case {
    std::string text;
    std::optional<std::string> video_id;  ///< Set for a video link.
    bool other_scheme;                    ///< Asked only when not a video link.
  };
  const std::vector<Case> cases = {
      {"https://youtu.be/dQw4w9WgXcQ", "dQw4w9WgXcQ", false},
      {"https://youtu.be", "", false},
      {"https://youtu.be/a%20b", "a b", false},
      {"https://www.youtube.com/watch?v=abc&t=10", "abc", false},
      {"http://youtube.com/watch?t=1&v=x+y%26z", "x y&z", false},
      {"https://youtube.com/watch", "", false},
      {"https://youtube.com:443/watch?v=abc", std::nullopt, true},
      {"https://YOUTUBE.com/watch?v=abc", std::nullopt, true},
      {"https://m.youtube.com/watch?v=abc", std::nullopt, true},
      {"http://example.com/a.mp3", std::nullopt, true},
      {"rtmp://live.example/stream", std::nullopt, true},
      {"smb://nas/share/film.mkv", std::nullopt, true},
      {"my+file-1.x:part2.mkv", std::nullopt, true},  // parses as a scheme
      {"mailto:someone", std::nullopt, true},
      {"/home/me/My Film.mkv", std::nullopt, false},
      {"/home/me/100%.mkv", std::nullopt, false},  // a bad escape: not schemed
      {"film.mkv", std::nullopt, false},
      {"./a:b.mkv", std::nullopt, false},
      {"1abc:x", std::nullopt, false},
      {":x", std::nullopt, false},
      {"http://host name/x", std::nullopt, false},
      {"http://host:port/x", std::nullopt, false},
      {"http://[::1]:8080/x", std::nullopt, true},
      {"http://a.b/x\ny", std::nullopt, false},
      {"", std::nullopt, false},
  };
  for (const Case& c : cases) {
    auto link = IsYoutubeURL(c.text);
    EXPECT_EQ(link.has_value(), c.video_id.has_value()) << c.text;
    // The id is read only when both sides hold one, so a wrong classification shows as the failed
    // expectation above and does not dereference an empty optional.
    if (link && c.video_id) {
      EXPECT_EQ(link->id, *c.video_id) << c.text;
    }
    if (!link) {
      EXPECT_EQ(IsOtherScheme(c.text), c.other_scheme) << c.text;
    }
  }
}

TEST(UrlKinds, RequestUriParts) {
  auto uri = ParseRequestUri("http://user:pw@kodi.lan:8080/a%2Fb/c?x=1&y");
  ASSERT_TRUE(uri);
  EXPECT_EQ(uri->scheme, "http");
  EXPECT_EQ(uri->host, "kodi.lan:8080");
  // The escaped slash has become a plain one, so the decoded path no longer tells the two apart.
  EXPECT_EQ(uri->path, "/a/b/c");
  EXPECT_EQ(uri->raw_query, "x=1&y");
  EXPECT_EQ(QueryValue("a=1&v=first&v=second", "v"), "first");
  EXPECT_EQ(QueryValue("v", "v"), "");
  // "%zz" holds no hex digits, so that pair is passed over and the search goes on to the next "v".
  EXPECT_EQ(QueryValue("v=%zz&v=ok", "v"), "ok");
  EXPECT_EQ(QueryValue("a=1", "v"), std::nullopt);
}

}  // namespace
}  // namespace tavo
