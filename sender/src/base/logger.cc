// The sender's log lines.
#include "base/logger.h"

#include "base/output.h"

namespace tavo {

std::string LogLine(std::string_view message, std::time_t now) {
  std::tm local{};
  ::localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
  std::string line = stamp;
  line += message;
  if (line.back() != '\n')
    line += '\n';
  return line;
}

void Log(std::string_view message) {
  // Nowhere is left to report a failed write of the log itself.
  PrintErr(LogLine(message, std::time(nullptr)));
}

}  // namespace tavo
