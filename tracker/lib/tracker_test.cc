/*
 * Checks that the registry builds trackers by name, ends the process on misuse, and holds a real
 * tracker for this system. NamedTracker stands in for a platform tracker, and its Deps() text
 * shows which constructor ran.
 */
#include "lib/tracker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace pelto {
namespace {

class NamedTracker : public Tracker {
 public:
  explicit NamedTracker(std::string deps) : deps_(std::move(deps)) {}
  std::string Deps() const override { return deps_; }
  Result<Snapshot> Snap() override { return Snapshot{}; }

 private:
  std::string deps_;
};

// The lambda owns a copy of the text, so it can be called repeatedly after Named() returns.
TrackerConstructor Named(std::string deps) {
  return [deps] { return std::make_unique<NamedTracker>(deps); };
}

TEST(TrackerRegistry, BuildsANewTrackerByName) {
  TrackerRegistry registry;
  registry.RegisterTracker("darwin", Named("mac"));
  registry.RegisterTracker("linux", Named("x11"));
  EXPECT_EQ(registry.NewTracker("linux")->Deps(), "x11");
  EXPECT_EQ(registry.NewTracker("darwin")->Deps(), "mac");
  // Both temporaries live until the comparison ends, so equal pointers could only mean a shared
  // object.
  EXPECT_NE(registry.NewTracker("linux"), registry.NewTracker("linux"));
}

// EXPECT_EXIT runs its statement in a child process, so the fatal exit does not end the test run.
TEST(TrackerRegistry, MisuseEndsTheProcessThroughTheLogger) {
  // The logger's line: local date and time, then the message.
  const std::string prefix = "^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ";
  EXPECT_EXIT(
      {
        TrackerRegistry registry;
        registry.RegisterTracker("linux", Named("a"));
        registry.RegisterTracker("linux", Named("b"));
      },
      ::testing::ExitedWithCode(1), prefix + "a tracker already exists with the name linux\n$");
  EXPECT_EXIT((void)TrackerRegistry().NewTracker("plan9"), ::testing::ExitedWithCode(1),
              prefix + "no Tracker constructor has been registered with name plan9\n$");
}

TEST(TrackerRegistry, HoldsTheTrackerOfThisSystem) {
  EXPECT_EQ(BuildSystemName(), "linux");
  EXPECT_TRUE(Trackers().NewTracker("linux")->Deps().starts_with("\nInstall the following"));
}

}  // namespace
}  // namespace pelto
