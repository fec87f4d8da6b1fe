// The environment variables the option deduction reads.
#include "options/environment.h"

#include "text/utf8.h"

// Holds environment variables as a map, filled from given pairs or from the process's `environ`.
// Lookups return views into the stored strings, so a result must not outlive its Environment.
extern char** environ;

namespace kiv::options {

Environment::Environment(std::vector<std::pair<std::string, std::string>> variables) {
  // For a repeated name the last pair wins here, unlike in from_process.
  for (auto& [name, value] : variables)
    variables_.insert_or_assign(std::move(name), std::move(value));
}

Environment Environment::from_process() {
  Environment env;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text = *entry;
    const std::size_t equals = text.find('=');
    // An entry without "=" has no value to store and is skipped.
    if (equals == std::string_view::npos)
      continue;
    // The first definition is the one getenv would give.
    env.variables_.emplace(std::string(text.substr(0, equals)),
                           std::string(text.substr(equals + 1)));
  }
  return env;
}

std::optional<std::string_view> Environment::get(std::string_view name) const {
  const auto found = variables_.find(name);
  if (found == variables_.end())
    return std::nullopt;
  return found->second;
}

std::optional<std::string_view> Environment::get_text(std::string_view name) const {
  const auto value = get(name);
  // Invalid UTF-8 is reported like an unset variable; an empty value is returned.
  if (!value || !utf8::is_valid(*value))
    return std::nullopt;
  return value;
}

}  // namespace kiv::options
