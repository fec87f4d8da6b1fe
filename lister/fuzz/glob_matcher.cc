// The compiled matcher of many globs against trying them one by one.
//
// Input: fields separated by NUL bytes, each a pattern when it begins with "p" and otherwise a
// name, after its first byte. Patterns that do not compile are left out.
//
// Expected: for every name, the matcher answers the last pattern that matches it, as trying
// the patterns from the last to the first with `Glob::matches` does.
#include <cstdint>
#include <optional>
#include <vector>

#include "fuzz/fuzz.h"
#include "text/glob.h"
#include "theme/glob_matcher.h"

namespace {

using kiv::text::Glob;

std::optional<std::size_t> last_match_in_order(const std::vector<Glob>& globs,
                                               std::string_view name) {
  for (std::size_t i = globs.size(); i-- > 0;) {
    if (globs[i].matches(name))
      return i;
  }
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string_view> fields = fuzz::split(fuzz::as_text(data, size));
  std::vector<Glob> globs;
  std::vector<std::string_view> names;
  for (const std::string_view field : fields) {
    if (field.empty())
      continue;
    if (field[0] != 'p') {
      names.push_back(field.substr(1));
    } else if (auto glob = Glob::compile(field.substr(1))) {
      globs.push_back(std::move(glob).value());
    }
  }
  std::vector<const Glob*> patterns;
  for (const Glob& glob : globs)
    patterns.push_back(&glob);
  const kiv::theme::GlobMatcher matcher(patterns);

  for (const std::string_view name : names) {
    FUZZ_CHECK(matcher.last_match(name) == last_match_in_order(globs, name),
               "name " + fuzz::printable(name));
  }
  return 0;
}
