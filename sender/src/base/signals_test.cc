/*
 * Makes and destroys a watcher without a signal; its callback must not run.
 */
#include "base/signals.h"

#include <gtest/gtest.h>

namespace tavo {
namespace {

TEST(InterruptWatcher, EndsQuietlyWithoutASignal) {
  bool called = false;
  {
    InterruptWatcher watcher([&] { called = true; });
  }
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace tavo
