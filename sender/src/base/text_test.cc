/*
 * Compares each text helper's result with an exact expected string. The inputs lean towards the
 * edges: empty text, control characters, broken UTF-8 and characters that mean something in a URL.
 */
#include "base/text.h"

#include <gtest/gtest.h>

namespace tavo {
namespace {

TEST(Text, Quote) {
  EXPECT_EQ(QuoteText(""), "\"\"");
  EXPECT_EQ(QuoteText("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(QuoteText("\a\b\f\n\r\t\v\x01\x7f"), "\"\\a\\b\\f\\n\\r\\t\\v\\x01\\x7f\"");
  EXPECT_EQ(QuoteText("caf\xc3\xa9"), "\"caf\xc3\xa9\"");
  // The literal is split because a \x escape takes in every hexadecimal digit after it, and the
  // letter a is one.
  EXPECT_EQ(QuoteText("\xff"
                      "a\xc2\x85"),
            "\"\\xffa\\u0085\"");
}

TEST(Text, EscapeControls) {
  // The input holds a backslash and a u as plain characters, which must pass through unchanged.
  EXPECT_EQ(EscapeControls("{\"a\\u00e9\": 1}"), "{\"a\\u00e9\": 1}");
  EXPECT_EQ(EscapeControls("\x1b[2Jgone\r\nnext\x7f"), "\\x1b[2Jgone\\r\\nnext\\x7f");
  EXPECT_EQ(EscapeControls("caf\xc3\xa9 \xc2\x9b"
                           "1m \xfe"),
            "caf\xc3\xa9 \\u009b1m \\xfe");
}

TEST(Text, UrlPathEscape) {
  EXPECT_EQ(EscapeUrlPath("my film?.mkv"), "my%20film%3F.mkv");
  EXPECT_EQ(EscapeUrlPath("a&b=c$+,/:;@~_-.txt"), "a&b=c$+,/:;@~_-.txt");
  EXPECT_EQ(EscapeUrlPath("100%#\xc3\xa9"), "100%25%23%C3%A9");
}

TEST(Text, QueryValueEscape) {
  // A crafted video id must not add parameters to the add-on's address.
  EXPECT_EQ(EscapeQueryValue("abc&action=x"), "abc%26action%3Dx");
  // The slash is escaped here, while EscapeUrlPath keeps it.
  EXPECT_EQ(EscapeQueryValue("a b/c~"), "a+b%2Fc~");
}

TEST(Text, JsonStringContents) {
  EXPECT_EQ(JsonStringContents("say \"hi\"\\\n\x01"), "say \\\"hi\\\"\\\\\\n\\u0001");
  // The lone byte FF becomes EF BF BD, which is U+FFFD in UTF-8.
  EXPECT_EQ(JsonStringContents("caf\xc3\xa9 \xff"), "caf\xc3\xa9 \xef\xbf\xbd");
}

TEST(Text, UrlHost) {
  EXPECT_EQ(UrlHost("fd00::7"), "[fd00::7]");
  EXPECT_EQ(UrlHost("10.0.0.1"), "10.0.0.1");
  EXPECT_EQ(UrlHost("kodi.lan"), "kodi.lan");
}

TEST(Text, Lower) {
  EXPECT_EQ(Lower("TargetPORT"), "targetport");
  // Only ASCII capitals: other bytes, UTF-8 included, stay as they are.
  EXPECT_EQ(Lower("\xc3\x89"
                  "A-Z_@[`"),
            "\xc3\x89"
            "a-z_@[`");
}

TEST(Text, SplitAt) {
  using Pieces = std::vector<std::string_view>;
  // Only the line feed separates; a carriage return before it stays in its piece.
  const std::pair<std::string_view, Pieces> cases[] = {
      {"", {""}},
      {"a", {"a"}},
      {"a\nb", {"a", "b"}},
      {"a\n", {"a", ""}},
      {"\n\na", {"", "", "a"}},
      {"a\r\nb", {"a\r", "b"}},
  };
  for (const auto& [text, pieces] : cases)
    EXPECT_EQ(SplitAt(text, '\n'), pieces) << text;
}

}  // namespace
}  // namespace tavo
