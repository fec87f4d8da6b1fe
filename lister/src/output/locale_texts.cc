// Reading locale texts without touching the process locale.
#include "output/locale_texts.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include "text/utf8.h"

namespace kiv::output {

namespace {

struct Category {
  int mask;
  const char* variable;
};

// Every category, as the library makes a locale from the environment: one that cannot be
// made fails the whole locale, whichever category it is.
constexpr Category kCategories[] = {
    {LC_CTYPE_MASK, "LC_CTYPE"},
    {LC_NUMERIC_MASK, "LC_NUMERIC"},
    {LC_TIME_MASK, "LC_TIME"},
    {LC_COLLATE_MASK, "LC_COLLATE"},
    {LC_MONETARY_MASK, "LC_MONETARY"},
    {LC_MESSAGES_MASK, "LC_MESSAGES"},
    {LC_PAPER_MASK, "LC_PAPER"},
    {LC_NAME_MASK, "LC_NAME"},
    {LC_ADDRESS_MASK, "LC_ADDRESS"},
    {LC_TELEPHONE_MASK, "LC_TELEPHONE"},
    {LC_MEASUREMENT_MASK, "LC_MEASUREMENT"},
    {LC_IDENTIFICATION_MASK, "LC_IDENTIFICATION"},
};

}  // namespace

std::optional<LocaleTexts> LocaleTexts::from_names(const options::LocaleNames& names) {
  locale_t locale = static_cast<locale_t>(nullptr);
  for (const Category& category : kCategories) {
    const std::string name = names.name_of(category.variable);
    // On success the locale given is reused for the result; on failure it is left as it was.
    const locale_t next = newlocale(category.mask, name.c_str(), locale);
    if (next == static_cast<locale_t>(nullptr)) {
      if (locale != static_cast<locale_t>(nullptr))
        freelocale(locale);
      return std::nullopt;
    }
    locale = next;
  }
  return LocaleTexts(locale);
}

LocaleTexts::LocaleTexts(LocaleTexts&& other) noexcept
    : locale_(std::exchange(other.locale_, static_cast<locale_t>(nullptr))) {}

LocaleTexts::~LocaleTexts() {
  if (locale_ != static_cast<locale_t>(nullptr))
    freelocale(locale_);
}

std::string LocaleTexts::text(nl_item item) const {
  const char* raw = nl_langinfo_l(item, locale_);
  if (raw == nullptr || *raw == '\0')
    return {};
  const std::string_view bytes(raw);
  if (std::optional<std::string> converted =
          convert_to_utf8(bytes, nl_langinfo_l(CODESET, locale_));
      converted && utf8::is_valid(*converted))
    return std::move(*converted);
  return utf8::to_lossy(bytes);
}

std::optional<std::string> convert_to_utf8(std::string_view bytes, const char* charset) {
  if (charset == nullptr || *charset == '\0')
    return std::nullopt;
  iconv_t converter = iconv_open("UTF-8", charset);
  if (converter == reinterpret_cast<iconv_t>(-1))
    return std::nullopt;
  // Locale texts are short; four bytes out per byte in holds any character set's worst case,
  // and a text that still does not fit is refused rather than grown without bound.
  std::string in(bytes);
  std::string out(in.size() * 4 + 4, '\0');
  char* in_next = in.data();
  std::size_t in_left = in.size();
  char* out_next = out.data();
  std::size_t out_left = out.size();
  const std::size_t done = iconv(converter, &in_next, &in_left, &out_next, &out_left);
  // Ends any shift state, for the stateful character sets.
  const std::size_t flushed = done == static_cast<std::size_t>(-1)
                                  ? done
                                  : iconv(converter, nullptr, nullptr, &out_next, &out_left);
  iconv_close(converter);
  if (done == static_cast<std::size_t>(-1) || flushed == static_cast<std::size_t>(-1) ||
      in_left != 0)
    return std::nullopt;
  out.resize(out.size() - out_left);
  return out;
}

}  // namespace kiv::output
