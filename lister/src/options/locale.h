// The locale variables, taken from the environment by the options step for the texts of the
// locale that the long view shows (number separators, month and day names).
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "options/environment.h"

namespace kiv::options {

/// The variables that name the locale of each category, as the environment gives them.
struct LocaleNames {
  /// `LC_ALL`, the category variables (`LC_CTYPE`, `LC_NUMERIC`, ...) and `LANG` that are
  /// set, by name.
  std::map<std::string, std::string, std::less<>> variables;

  /// The locale of the category whose variable is `category` (such as "LC_TIME"), resolved
  /// as the system library resolves it: `LC_ALL` when it is set and not empty, else the
  /// category's own variable, else `LANG`, else "C".
  std::string name_of(std::string_view category) const;
};

/// The locale variables of `env`.
LocaleNames locale_names(const Environment& env);

}  // namespace kiv::options
