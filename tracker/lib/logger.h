// The tracker's logger: one line on standard error, prefixed with the local date and time.
#pragma once

#include <string>
#include <string_view>

namespace pelto {

/// "2006/01/02 15:04:05 " for the current local time.
std::string LogPrefix();

/// Writes the prefix, `message` with its control characters escaped (line feeds and tabs
/// kept) and a line break (unless it ends in one) on standard error, in one write.
void Log(std::string_view message);

/// Logs `message` and ends the process with status 1. Only for misuse that no caller can
/// recover from.
[[noreturn]] void Fatal(std::string_view message);

}  // namespace pelto
