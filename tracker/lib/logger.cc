// The tracker's logger.
#include "lib/logger.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "lib/text.h"
#include "lib/timestamp.h"

namespace pelto {

std::string LogPrefix() {
  CivilTime c = Civil(Timestamp::Now());
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04lld/%02d/%02d %02d:%02d:%02d ",
                static_cast<long long>(c.year), c.month, c.day, c.hour, c.minute, c.second);
  return buffer;
}

void Log(std::string_view message) {
  std::string line = LogPrefix();
  text::AppendEscaped(line, message, true);  // whatever it quotes, nothing acts on a terminal
  if (!line.ends_with('\n'))
    line += '\n';
  std::fflush(stderr);
  std::string_view rest = line;
  while (!rest.empty()) {
    ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n <= 0)
      return;  // nowhere left to report to
    rest.remove_prefix(static_cast<size_t>(n));
  }
}

void Fatal(std::string_view message) {
  Log(message);
  std::exit(1);
}

}  // namespace pelto
