// Quoted forms of raw strings and texts in messages.
#include "text/quote.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

TEST(Quote, EscapesWhatWouldNotShowAsItself) {
  struct Case {
    std::string_view raw;
    std::string_view os_form;
    std::string_view text_form;
  };
  const Case cases[] = {
      {"plain name.txt", "\"plain name.txt\"", "\"plain name.txt\""},
      {std::string_view("a\0b", 3), "\"a\\0b\"", "\"a\\0b\""},
      {"\t\n\r", "\"\\t\\n\\r\"", "\"\\t\\n\\r\""},
      {"\\\"'", "\"\\\\\\\"\\'\"", "\"\\\\\\\"'\""},
      {"\x1b\x7f", "\"\\u{1b}\\u{7f}\"", "\"\\u{1b}\\u{7f}\""},
      {"e\xcc\x81", "\"e\\u{301}\"", "\"e\\u{301}\""},     // a combining accent
      {"\xe2\x80\x8b", "\"\\u{200b}\"", "\"\\u{200b}\""},  // zero-width space (format)
      {"\xc2\xa0", "\"\\u{a0}\"", "\"\\u{a0}\""},          // no-break space
      {"caf\xc3\xa9 \xe6\x97\xa5", "\"caf\xc3\xa9 \xe6\x97\xa5\"", "\"caf\xc3\xa9 \xe6\x97\xa5\""},
      {"\xff\xe2\x82", "\"\\xFF\\xE2\\x82\"", "\"\\xFF\\xE2\\x82\""},  // each bad byte
  };
  for (const Case& c : cases) {
    EXPECT_EQ(quote_os_str(c.raw), c.os_form);
    EXPECT_EQ(quote_str(c.raw), c.text_form);
  }
}

}  // namespace
}  // namespace kiv
