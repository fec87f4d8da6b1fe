// Hyperlink pieces: path encoding and the escape sequence around it.
#include "output/hyperlink.h"

#include <gtest/gtest.h>

#include "text/escape.h"

namespace kiv::output {
namespace {

TEST(Hyperlink, PercentEncodesEverythingButUnreservedBytesAndSlashes) {
  struct Case {
    std::string path;
    std::string encoded;
  };
  const Case cases[] = {
      {"/tmp/a b", "/tmp/a%20b"},
      {"/home/u/\xc3\xa9t\xc3\xa9", "/home/u/%C3%A9t%C3%A9"},
      {"/x/100%", "/x/100%25"},
      {"/x/a%2Fb", "/x/a%252Fb"},
      {"/Az09-._~", "/Az09-._~"},
      {"/q?#&=+", "/q%3F%23%26%3D%2B"},
      {"/esc\x1b]8;;\x07", "/esc%1B%5D8%3B%3B%07"},
      {"/bad\xff", "/bad%FF"},
      {"//double", "//double"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.encoded, percent_encode_path(c.path));
}

TEST(Hyperlink, StartPieceHoldsHostAndEncodedPath) {
  EXPECT_EQ("\x1b]8;;file://box/home/u/a%20b.txt\x1b\\", hyperlink_start("box", "/home/u/a b.txt"));
  EXPECT_EQ("\x1b]8;;file:///r\x1b\\", hyperlink_start("", "/r"));
  EXPECT_EQ("\x1b]8;;\x1b\\", kHyperlinkEnd);
}

TEST(Hyperlink, HostNameIsSafeText) {
  // Whatever the machine is called, the host part cannot carry a control character.
  EXPECT_TRUE(text::needs_no_escaping(host_name()));
}

}  // namespace
}  // namespace kiv::output
