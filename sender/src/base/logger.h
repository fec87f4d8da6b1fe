// The sender's log: one line per message on standard error, after the local date and time.
// A fatal line is logged by the entry alone, which then ends the run.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace tavo {

/// The line written for `message` at `now`: "2006/01/02 15:04:05 " in local time, the message,
/// and a line feed unless the message already ends with one.
std::string LogLine(std::string_view message, std::time_t now);

/// Writes `message` as one log line, in a single write.
void Log(std::string_view message);

}  // namespace tavo
