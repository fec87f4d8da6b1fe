// The lister's entry point.
#include "main/entry.h"

namespace kiv {

int lister_main(int /*argc*/, char** /*argv*/) {
  return 0;
}

}  // namespace kiv
