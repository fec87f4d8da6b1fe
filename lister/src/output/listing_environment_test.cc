// The listing environment: separators from real locales made for the test, the fallbacks,
// conversion to UTF-8, and the environment of a run read from the locale.
#include "output/listing_environment.h"

#include <string>

#include <gtest/gtest.h>

#include "fs/testing.h"
#include "output/size_format.h"
#include "output/table.h"
#include "output/testing.h"

namespace kiv::output {
namespace {

TEST(ReadNumberSeparators, FromTheEnvironmentsLocale) {
  const std::string locales = testing::test_locale_dir("de_DE", "UTF-8");
  testing::test_locale_dir("fr_FR", "UTF-8");
  struct Case {
    std::optional<std::string> lang;
    std::optional<std::string> lc_all;
    NumberSeparators separators;
  };
  const Case cases[] = {
      {"de_DE.UTF-8", std::nullopt, {",", "."}},
      // French groups with a narrow no-break space.
      {"fr_FR.UTF-8", std::nullopt, {",", "\u202f"}},
      // LC_ALL wins over LANG; POSIX does not group at all.
      {"de_DE.UTF-8", "POSIX", {".", ""}},
      {std::nullopt, "de_DE.UTF-8", {",", "."}},
      {std::nullopt, std::nullopt, {".", ""}},
      // A locale that is not installed: the separators of an English one.
      {"xx_YY.UTF-8", std::nullopt, {".", ","}},
      {"de_DE.UTF-8", "xx_YY.UTF-8", {".", ","}},
  };
  for (const Case& c : cases) {
    const auto env = testing::locale_env(locales, c.lang, c.lc_all);
    EXPECT_EQ(c.separators, read_number_separators())
        << c.lang.value_or("-") << " " << c.lc_all.value_or("-");
  }

  // As the size column then writes them.
  {
    const auto env = testing::locale_env(locales, "de_DE.UTF-8");
    const theme::Theme theme;
    const NumberSeparators german = read_number_separators();
    EXPECT_EQ("1,5k", testing::text_of(
                          byte_count_cell(1500, options::SizeFormat::DecimalBytes, theme, german)));
    EXPECT_EQ("1.234.567", testing::text_of(byte_count_cell(1234567, options::SizeFormat::JustBytes,
                                                            theme, german)));
  }

  // The per-category variable counts too, and LANG fills in the rest.
  const auto env = testing::locale_env(locales, "POSIX");
  const testing::ScopedEnv numeric{{"LC_NUMERIC", "de_DE.UTF-8"}};
  EXPECT_EQ((NumberSeparators{",", "."}), read_number_separators());
}

// A run's environment is what the environment says when it is made: the locale's separators
// and month names.
TEST(ListingEnvironment, ReadFromTheEnvironmentsLocale) {
  const std::string locales = testing::test_locale_dir("fr_FR", "UTF-8");
  const auto env = testing::locale_env(locales, "fr_FR.UTF-8");
  const std::shared_ptr<const ListingEnvironment> environment = read_listing_environment();
  EXPECT_EQ((NumberSeparators{",", "\u202f"}), environment->separators());
  EXPECT_EQ("janv.", environment->times().locale.short_months[0]);
  EXPECT_EQ(5u, environment->times().month_width);
}

}  // namespace
}  // namespace kiv::output
