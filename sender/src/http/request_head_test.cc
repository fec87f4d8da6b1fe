#include "http/request_head.h"

#include <gtest/gtest.h>

namespace tavo {
namespace {

TEST(FindHeadEnd, FindsTheEmptyLineAlsoWhenSearchingOnFromWhereItStopped) {
  struct Case {
    std::string bytes;
    size_t from;
    std::optional<size_t> end;
  };
  const std::vector<Case> cases = {
      {"GET / HTTP/1.1\r\n\r\n", 0, 18},
      {"GET / HTTP/1.1\n\n", 0, 16},
      {"GET / HTTP/1.1\r\nHost: x\r\n", 0, std::nullopt},
      // The empty line's bytes came partly before `from`, partly after.
      {"GET / HTTP/1.1\r\n\r\n", 16, 18},
      {"GET / HTTP/1.1\r\n\r\n", 17, 18},
      {"GET / HTTP/1.1\n\n", 15, 16},
      {"A: b\r\n\r\nmore", 8, std::nullopt},  // the end lies before `from`: searched already
  };
  for (const Case& c : cases)
    EXPECT_EQ(FindHeadEnd(c.bytes, c.from), c.end) << c.bytes << " from " << c.from;
}

}  // namespace
}  // namespace tavo
