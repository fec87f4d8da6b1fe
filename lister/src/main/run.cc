// The run step: the listing itself.
#include "main/run.h"

#include "logger.h"
#include "options/dump.h"

namespace kiv::main {

Result<int, std::error_code> run(const Lister& lister) {
  if (log::enabled(log::Level::Debug))
    log::debug("kiv", "Running with options: {}", options::dump_options(lister.options));
  // Listing the paths joins here; until then nothing is written that could pass for one.
  return 0;
}

}  // namespace kiv::main
