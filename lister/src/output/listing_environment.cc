// The process-wide listing environment.
#include "output/listing_environment.h"

#include <optional>

#include "output/locale_texts.h"

namespace kiv::output {

NumberSeparators read_number_separators() {
  const std::optional<LocaleTexts> locale = LocaleTexts::from_environment();
  if (!locale)
    return {};
  return {locale->text(RADIXCHAR), locale->text(THOUSEP)};
}

const ListingEnvironment& listing_environment() {
  // Never destroyed: worker threads may still be reading it while the process exits.
  static const ListingEnvironment* const environment =
      new ListingEnvironment(read_number_separators(), UserDatabase::system());
  return *environment;
}

}  // namespace kiv::output
