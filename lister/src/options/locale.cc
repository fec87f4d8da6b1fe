// The locale variables of the environment.
#include "options/locale.h"

namespace kiv::options {

namespace {

constexpr std::string_view kVariables[] = {
    "LC_ALL",       "LC_CTYPE",       "LC_NUMERIC",        "LC_TIME", "LC_COLLATE",
    "LC_MONETARY",  "LC_MESSAGES",    "LC_PAPER",          "LC_NAME", "LC_ADDRESS",
    "LC_TELEPHONE", "LC_MEASUREMENT", "LC_IDENTIFICATION", "LANG",
};

}  // namespace

std::string LocaleNames::name_of(std::string_view category) const {
  for (const std::string_view variable :
       {std::string_view("LC_ALL"), category, std::string_view("LANG")}) {
    const auto found = variables.find(variable);
    if (found != variables.end() && !found->second.empty())
      return found->second;
  }
  return "C";
}

LocaleNames locale_names(const Environment& env) {
  LocaleNames names;
  for (const std::string_view variable : kVariables) {
    if (const std::optional<std::string_view> value = env.get(variable))
      names.variables.emplace(std::string(variable), std::string(*value));
  }
  return names;
}

}  // namespace kiv::options
