// The unsigned number parser's values and error texts.
#include "options/number.h"

#include <gtest/gtest.h>

namespace kiv::options {
namespace {

TEST(Number, ReadsUnsignedDecimalWithAnOptionalPlus) {
  struct Case {
    std::string_view text;
    std::uint64_t value;
  };
  const Case cases[] = {{"0", 0}, {"+80", 80}, {"007", 7}, {"18446744073709551615", UINT64_MAX}};
  for (const Case& c : cases) {
    auto parsed = parse_unsigned(c.text, UINT64_MAX);
    ASSERT_TRUE(parsed.ok()) << c.text;
    EXPECT_EQ(*parsed, c.value);
  }
  EXPECT_EQ(*parse_unsigned("4294967295", UINT32_MAX), UINT32_MAX);
}

TEST(Number, NamesTheFirstFault) {
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  const Case cases[] = {
      {"", "cannot parse integer from empty string"},
      {"+", "invalid digit found in string"},
      {"-5", "invalid digit found in string"},
      {"++5", "invalid digit found in string"},
      {" 5", "invalid digit found in string"},
      {"5x", "invalid digit found in string"},
      {"18446744073709551616", "number too large to fit in target type"},
  };
  for (const Case& c : cases) {
    auto parsed = parse_unsigned(c.text, UINT64_MAX);
    ASSERT_FALSE(parsed.ok()) << c.text;
    EXPECT_EQ(number_error_text(parsed.error()), c.error) << c.text;
  }
  EXPECT_EQ(parse_unsigned("4294967296", UINT32_MAX).error(), NumberErrorKind::PosOverflow);
}

}  // namespace
}  // namespace kiv::options
