#include "base/logger.h"

#include <cstdlib>

#include <gtest/gtest.h>

namespace tavo {
namespace {

TEST(LogLine, DatePrefix) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  EXPECT_EQ(LogLine("hello", 1136214245), "2006/01/02 15:04:05 hello\n");
  EXPECT_EQ(LogLine("ends\n", 0), "1970/01/01 00:00:00 ends\n");
  EXPECT_EQ(LogLine("", 0), "1970/01/01 00:00:00 \n");
  ::setenv("TZ", "Asia/Kolkata", 1);
  ::tzset();
  EXPECT_EQ(LogLine("x", 0), "1970/01/01 05:30:00 x\n");
  ::unsetenv("TZ");
  ::tzset();
}

}  // namespace
}  // namespace tavo
