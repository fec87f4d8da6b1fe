// The multi-line structural form of the option records that the debug log shows.
#pragma once

#include <string>

#include "options/records.h"

namespace kiv::options {

/// `options` as nested records ("Options {", one "field: value," line per field, "}"),
/// indented by four spaces per level.
std::string dump_options(const ListingOptions& options);

}  // namespace kiv::options
