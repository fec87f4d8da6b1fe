// Texts of the user's locale (separators, month and day names), read through a locale object
// of their own: the process locale is never changed, so the system's error texts elsewhere
// stay as they are.
#pragma once

#include <langinfo.h>
#include <locale.h>

#include <optional>
#include <string>

#include "options/locale.h"

namespace kiv::output {

/// A locale made from the locale variables (LC_ALL, then the category's variable such as
/// LC_NUMERIC, then LANG, in the system library's usual order; the library itself honours
/// LOCPATH).
class LocaleTexts {
 public:
  /// The locale that `names` name, or nothing when it cannot be made (a category's locale
  /// is not installed).
  static std::optional<LocaleTexts> from_names(const options::LocaleNames& names);

  LocaleTexts(LocaleTexts&& other) noexcept;
  LocaleTexts& operator=(LocaleTexts&&) = delete;
  LocaleTexts(const LocaleTexts&) = delete;
  LocaleTexts& operator=(const LocaleTexts&) = delete;
  ~LocaleTexts();

  /// The locale's text for `item` (RADIXCHAR, THOUSEP, ABMON_1, ...) as UTF-8: converted from
  /// the locale's character set, or, when that does not give UTF-8, the raw bytes with each
  /// invalid sequence replaced by U+FFFD. Empty when the locale has no such text.
  std::string text(nl_item item) const;

 private:
  explicit LocaleTexts(locale_t locale) : locale_(locale) {}
  locale_t locale_;
};

/// `bytes` in the character set `charset` converted to UTF-8; nothing when the system cannot
/// convert them (an unknown character set, or bytes that are not of it).
std::optional<std::string> convert_to_utf8(std::string_view bytes, const char* charset);

}  // namespace kiv::output
