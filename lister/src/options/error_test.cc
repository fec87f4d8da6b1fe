// Option error texts that the command line cannot reach on its own.
#include "options/error.h"

#include <gtest/gtest.h>

namespace kiv::options {
namespace {

// Builds errors directly and checks their message or hint, including a bad value for a flag that
// takes none.
TEST(OptionError, ChoicesFollowOnlyFlagsThatListThem) {
  EXPECT_EQ(fmt_option_error(OptionError{BadValue{&flag::WIDTH, "x"}}),
            "Option --width (-w) has no \"x\" setting");
  // The --icons flag takes no value, so no choices may follow.
  EXPECT_EQ(fmt_option_error(OptionError{BadValue{&flag::ICONS, "x"}}),
            "Option --icons has no \"x\" setting");
  EXPECT_EQ(fmt_option_error(OptionError{BadValue{&flag::COLOUR, "x"}}),
            "Option --colour has no \"x\" setting (choices: always, auto, never)");
}

TEST(OptionError, HintsNeedTheExactFormAndValue) {
  EXPECT_TRUE(option_error_hint(
      OptionError{ScanFailed{MissingValue{GivenFlag::short_letter('t'), flag::TIME.choices}}}));
  // The same missing value typed in the long form must give no hint.
  EXPECT_FALSE(option_error_hint(
      OptionError{ScanFailed{MissingValue{GivenFlag::long_name("time"), flag::TIME.choices}}}));
  EXPECT_FALSE(
      option_error_hint(OptionError{ScanFailed{MissingValue{GivenFlag::short_letter('w'), {}}}}));
  EXPECT_TRUE(option_error_hint(OptionError{BadValue{&flag::TIME, "r"}}));
  // The value is matched with its case, so "R" does not count as "r".
  EXPECT_FALSE(option_error_hint(OptionError{BadValue{&flag::TIME, "R"}}));
  // The value alone is not enough; the flag must be --time too.
  EXPECT_FALSE(option_error_hint(OptionError{BadValue{&flag::SORT, "r"}}));
}

}  // namespace
}  // namespace kiv::options
