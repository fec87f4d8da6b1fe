#include "release/release.h"

#include <gtest/gtest.h>

namespace tavo {
namespace {

TEST(ReleaseList, PicksTheFirstRelease) {
  struct Case {
    std::string body;
    std::string tag;  ///< Empty: "Error fetching releases".
  };
  const std::vector<Case> cases = {
      {R"([{"tag_name":"v0.3.0-rc1","prerelease":true,"html_url":"u1"},
           {"tag_name":"v0.2.10","prerelease":false,"html_url":"u2","assets":[]}])",
       "v0.2.10"},
      {R"([{"tag_name":"v1","html_url":"u"}])", "v1"},
      {R"([{"tag_name":"v1","prerelease":true}])", ""},
      {R"([])", ""},
      {R"({"message":"API rate limit exceeded","documentation_url":"x"})", ""},
      {"", ""},
      {"<html>", ""},
      {R"([{"tag_name":5,"prerelease":false}])", ""},
      {R"([{"tag_name":"v1","prerelease":"no"}])", ""},
  };
  for (const Case& c : cases) {
    auto release = PickRelease(ParseReleaseList(c.body));
    if (c.tag.empty()) {
      ASSERT_FALSE(release) << c.body;
      EXPECT_EQ(release.error(), "Error fetching releases");
    } else {
      ASSERT_TRUE(release) << c.body;
      EXPECT_EQ(release.value().TagName, c.tag);
    }
  }
  auto full =
      ParseReleaseList(R"([{"tag_name":"v2","prerelease":false,"html_url":"https://x/r"}])");
  ASSERT_EQ(full.size(), 1u);
  EXPECT_EQ(full[0].Url, "https://x/r");
}

TEST(ReleaseSource, Address) {
  ReleaseSource source;
  EXPECT_EQ(source.ListUrl(), "https://api.github.com/repos/brinkol/tavo/releases");
  source.host = "127.0.0.1:8443";
  EXPECT_EQ(source.ListUrl(), "https://127.0.0.1:8443/repos/brinkol/tavo/releases");
}

}  // namespace
}  // namespace tavo
