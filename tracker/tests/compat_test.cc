// A data file that holds every case the reader and writer must keep (keys in other letter
// cases, [] and null lists, invalid UTF-8, "<", ">", "&", U+2028, the zero time, several zones,
// ties at the bar charts' cut), and what pelto made of it before its reader and writer were
// rewritten: the rewritten data file, the listing and the page must stay byte for byte the same.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "pelto_e2e.h"

namespace pelto_test {
namespace {

std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(TEST_SOURCE_DIR) + "/tests/fixtures/" + name, std::ios::binary);
  if (!in)
    throw std::runtime_error("no fixture " + name);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// The local zone of the fixture's times: +02:00 in winter, +03:00 in summer.
const char* const kZone = "EET-2EEST,M3.5.0/3,M10.5.0/4";

TEST(Compatibility, TrackRewritesTheFileAsBefore) {
  FakeTools tools;  // an empty desktop: the new snapshot has no windows
  e2e::TempDir dir;
  dir.write("data.json", Fixture("compat.json"));
  EXPECT_TRUE(e2e::Matches(Pelto({"track", "-o", dir / "data.json"}, tools.Env(kZone)), {}));
  // Only the time of the snapshot just taken differs from run to run.
  std::string written = dir.read("data.json");
  size_t time = written.rfind("\"Time\":\"") + 8;
  written.replace(time, written.find('"', time) - time, "TIME");
  EXPECT_EQ(written, Fixture("compat.track.json"));

  // Now all in the written form, the file is copied through as it is, the new snapshot after.
  const std::string before = dir.read("data.json");
  EXPECT_TRUE(e2e::Matches(Pelto({"track", "-o", dir / "data.json"}, tools.Env(kZone)), {}));
  const std::string after = dir.read("data.json");
  ASSERT_TRUE(before.ends_with("]}\n"));
  EXPECT_EQ(after.substr(0, before.size() - 3), before.substr(0, before.size() - 3));
  const std::string added = after.substr(before.size() - 3);
  EXPECT_TRUE(added.starts_with(R"(,{"Time":")")) << added;
  EXPECT_TRUE(added.ends_with(R"(","Windows":null,"Active":0,"Visible":null}]})"
                              "\n"))
      << added;
}

TEST(Compatibility, TheListingAndThePageAreAsBefore) {
  e2e::TempDir dir;
  dir.write("data.json", Fixture("compat.json"));
  const std::vector<std::string> env = {"PATH=/usr/bin:/bin", std::string("TZ=") + kZone};
  EXPECT_TRUE(e2e::Matches(Pelto({"show", "-i", dir / "data.json"}, env),
                           {.out = Fixture("compat.list.txt")}));
  EXPECT_TRUE(e2e::Matches(Pelto({"show", "-i", dir / "data.json", "-w", "stats"}, env),
                           {.out = Fixture("compat.page.html")}));
}

}  // namespace
}  // namespace pelto_test
