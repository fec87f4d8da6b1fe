// The run step: the listing itself.
#pragma once

#include <system_error>

#include "main/lister.h"
#include "result.h"

namespace kiv::main {

/// Lists `lister.paths` and returns the exit status of the listing, or the input or output
/// error that stopped it (such as a failed write).
Result<int, std::error_code> run(const Lister& lister);

}  // namespace kiv::main
