// The locale variables that the options step takes, and the name each category gets.
#include "options/locale.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv::options {
namespace {

TEST(LocaleNames, EachCategoryAsTheSystemLibraryResolvesIt) {
  const LocaleNames names = locale_names(Environment({{"LANG", "de_DE.UTF-8"},
                                                      {"LC_TIME", "fr_FR.UTF-8"},
                                                      {"LC_NUMERIC", ""},
                                                      {"LANGUAGE", "fr"},
                                                      {"TZ", "UTC0"}}));
  EXPECT_EQ((std::map<std::string, std::string, std::less<>>{
                {"LANG", "de_DE.UTF-8"}, {"LC_NUMERIC", ""}, {"LC_TIME", "fr_FR.UTF-8"}}),
            names.variables);
  EXPECT_EQ("fr_FR.UTF-8", names.name_of("LC_TIME"));
  // Empty counts as unset.
  EXPECT_EQ("de_DE.UTF-8", names.name_of("LC_NUMERIC"));
  EXPECT_EQ("de_DE.UTF-8", names.name_of("LC_CTYPE"));

  LocaleNames all = names;
  all.variables.emplace("LC_ALL", "POSIX");
  EXPECT_EQ("POSIX", all.name_of("LC_TIME"));
  EXPECT_EQ("C", locale_names(Environment()).name_of("LC_NUMERIC"));
}

}  // namespace
}  // namespace kiv::options
