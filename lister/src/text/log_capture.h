// For tests: what the log sink writes to standard error while some code runs.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "e2e/e2e.h"
#include "text/logger.h"

namespace kiv::log {

/// Everything the sink writes while `action` runs with the filter at `level`. Installs the
/// standard-error sink for the rest of the process (it cannot be removed) and puts the
/// filter back afterwards, so later tests log nothing unless they ask.
template <typename Action>
std::string captured_log(Level level, Action action) {
  e2e::TempDir tmp;
  const std::string file = tmp / "stderr";
  const int saved = ::dup(STDERR_FILENO);
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::dup2(fd, STDERR_FILENO);
  ::close(fd);
  (void)install_stderr_logger();
  const Level before = max_level();
  set_max_level(level);
  action();
  set_max_level(before);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  return tmp.read("stderr");
}

/// The line the sink writes for one record, control characters made visible.
inline std::string visible_record(Level level, std::string_view target, std::string_view text) {
  return e2e::visible(format_record(level, target, text));
}

}  // namespace kiv::log
