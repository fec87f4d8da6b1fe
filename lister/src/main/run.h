// The run step: the listing itself.
#pragma once

#include <system_error>

#include "main/lister.h"
#include "text/result.h"

namespace kiv::main {

/// Lists `context.paths` into `sinks` and returns the exit status of the listing, or the
/// input or output error that stopped it (such as a failed write).
Result<int, std::error_code> run(const ListingContext& context, const ListingSinks& sinks);

}  // namespace kiv::main
