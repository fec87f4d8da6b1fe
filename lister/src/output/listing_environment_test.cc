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
  const auto path = testing::locale_path(locales);
  for (const Case& c : cases) {
    EXPECT_EQ(c.separators, read_number_separators(testing::locale_names(c.lang, c.lc_all)))
        << c.lang.value_or("-") << " " << c.lc_all.value_or("-");
  }

  // As the size column then writes them.
  {
    const theme::Theme theme;
    const NumberSeparators german = read_number_separators(testing::locale_names("de_DE.UTF-8"));
    EXPECT_EQ("1,5k", testing::text_of(
                          byte_count_cell(1500, options::SizeFormat::DecimalBytes, theme, german)));
    EXPECT_EQ("1.234.567", testing::text_of(byte_count_cell(1234567, options::SizeFormat::JustBytes,
                                                            theme, german)));
  }

  // The per-category variable counts too, and LANG fills in the rest; an empty one counts
  // as unset.
  options::LocaleNames numeric = testing::locale_names("POSIX");
  numeric.variables.emplace("LC_NUMERIC", "de_DE.UTF-8");
  EXPECT_EQ((NumberSeparators{",", "."}), read_number_separators(numeric));
  numeric.variables.emplace("LC_ALL", "");
  EXPECT_EQ((NumberSeparators{",", "."}), read_number_separators(numeric));
  // A category that is not installed fails the whole locale, even one the separators do not
  // come from.
  numeric.variables.emplace("LC_MESSAGES", "xx_YY.UTF-8");
  EXPECT_EQ((NumberSeparators{".", ","}), read_number_separators(numeric));
}

// A run's environment holds the separators and month names of the locale it is given.
TEST(ListingEnvironment, ReadFromTheEnvironmentsLocale) {
  const std::string locales = testing::test_locale_dir("fr_FR", "UTF-8");
  const auto path = testing::locale_path(locales);
  const std::shared_ptr<const ListingEnvironment> environment =
      read_listing_environment(testing::locale_names("fr_FR.UTF-8"));
  EXPECT_EQ((NumberSeparators{",", "\u202f"}), environment->separators());
  EXPECT_EQ("janv.", environment->times().locale.short_months[0]);
  EXPECT_EQ(5u, environment->times().month_width);
}

}  // namespace
}  // namespace kiv::output
