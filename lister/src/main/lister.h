// The record the entry builds and lends to the run step for the whole listing.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "options/records.h"
#include "output/sink.h"
#include "theme/theme.h"

namespace kiv::main {

/// Everything a listing needs; only the writer's buffer changes while it runs.
struct Lister {
  options::ListingOptions options;
  /// Raw path arguments in command-line order; "." alone when none were given.
  std::vector<std::string> paths;
  // The git status cache joins here when it is built (before the listing).
  /// Standard output.
  output::TextSink& writer;
  /// Standard error, for the messages of the listing; flushes `writer` before each one.
  output::TextSink& errors;
  /// Terminal columns, when known.
  std::optional<std::size_t> console_width;
  /// Every style the views write, built once.
  theme::Theme theme;
};

}  // namespace kiv::main
