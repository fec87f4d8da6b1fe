#include "release/release_step.h"

#include <gtest/gtest.h>

#include "e2e/e2e.h"

namespace tavo {
namespace {

TEST(ReleaseMarker, DueAfterMoreThanADay) {
  e2e::TempDir dir;
  std::string marker = dir / "tavo_release_checked";
  EXPECT_TRUE(ReleaseCheckDue(marker, 5000000));
  dir.write("tavo_release_checked");
  dir.set_times("tavo_release_checked", 4000000);
  EXPECT_FALSE(ReleaseCheckDue(marker, 4000000 + 86400));  // exactly a day is still fresh
  EXPECT_TRUE(ReleaseCheckDue(marker, 4000000 + 86401));
  // A marker that cannot be looked up for another reason counts as fresh.
  EXPECT_FALSE(ReleaseCheckDue(dir / "tavo_release_checked/below", 9999999));
}

TEST(ReleaseMarker, PathAndRenewal) {
  EXPECT_EQ(ReleaseMarkerPath(""), "/tmp/tavo_release_checked");
  EXPECT_EQ(ReleaseMarkerPath("/var/tmp"), "/var/tmp/tavo_release_checked");
  e2e::TempDir dir;
  dir.write("tavo_release_checked", "left as it was");
  dir.set_times("tavo_release_checked", 1000);
  RenewReleaseMarker(dir / "tavo_release_checked");
  EXPECT_EQ(dir.read("tavo_release_checked"), "left as it was");  // never truncated
  EXPECT_FALSE(ReleaseCheckDue(dir / "tavo_release_checked", std::time(nullptr)));
  dir.mkfifo("fifo");
  RenewReleaseMarker(dir / "fifo");  // a planted FIFO must not block
  RenewReleaseMarker(dir / "missing-dir/tavo_release_checked");
}

}  // namespace
}  // namespace tavo
