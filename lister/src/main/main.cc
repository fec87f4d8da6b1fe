// Process start of kiv.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <new>

#include "fs/address_space.h"
#include "main/entry.h"

namespace {

constexpr int STATUS_RUNTIME_ERROR = 1;

// Shown as any other failed system call is, written without allocating anything more.
static_assert(ENOMEM == 12);
constexpr char OUT_OF_MEMORY[] = "Cannot allocate memory (os error 12)\n";

void report_out_of_memory() {
  (void)!::write(STDERR_FILENO, OUT_OF_MEMORY, sizeof OUT_OF_MEMORY - 1);
}

// An allocation that fails where no one can catch it (on another thread, or under a noexcept)
// still ends kiv with the message and the status, not with an abort.
[[noreturn]] void on_terminate() {
  if (const std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::bad_alloc&) {
      report_out_of_memory();
      std::_Exit(STATUS_RUNTIME_ERROR);
    } catch (...) {
    }
  }
  std::abort();
}

}  // namespace

int main(int argc, char** argv) {
  kiv::fit_to_address_space();
  std::set_terminate(on_terminate);
  try {
    return kiv::lister_main(argc, argv);
  } catch (const std::bad_alloc&) {
    report_out_of_memory();
    return STATUS_RUNTIME_ERROR;
  }
}
