// The lister's levelled log: a process-wide level filter and the sink that writes one line
// per record to standard error.
#pragma once

#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kiv::log {

/// Most severe first; `Off` records nothing.
enum class Level { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

/// Sets the most detailed level that is recorded. Called once, before other threads exist.
void set_max_level(Level level);
Level max_level();

/// Whether a record at `level` would be recorded; every log call asks this before it
/// formats anything.
inline bool enabled(Level level) {
  return level != Level::Off && static_cast<int>(level) <= static_cast<int>(max_level());
}

/// Installs the standard-error sink, once per process. A second call installs nothing and
/// returns the error text to show.
std::optional<std::string_view> install_stderr_logger();

/// The line the sink writes for one record: "[" LEVEL " " target "] " message and a line
/// break, with the brackets and the level name coloured. The target and the message are
/// escaped as `text::escaped_text` does, except for the line breaks of a message of
/// several lines (the options dump).
std::string format_record(Level level, std::string_view target, std::string_view message);

/// Hands one record to the installed sink (if any), without checking the level.
void write_record(Level level, std::string_view target, std::string_view message);

/// Logs at `level` with `target`, a "::"-joined module path such as "kiv::fs::dir".
///
/// The texts of the trace records, and of "matching on zol.run" at info, are the ones the
/// lister's log has always had, naming its steps as it always named them ("zol.run" the
/// listing, "to_dir" the opening of a directory, "is_empty_directory" the icon's emptiness
/// test) rather than functions of this code: readers of the log search for them.
template <typename... Args>
void log(Level level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  if (!enabled(level))
    return;
  write_record(level, target, fmt::format(format, std::forward<Args>(args)...));
}

template <typename... Args>
void error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(Level::Error, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(Level::Warn, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(Level::Info, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(Level::Debug, target, format, std::forward<Args>(args)...);
}
template <typename... Args>
void trace(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log(Level::Trace, target, format, std::forward<Args>(args)...);
}

}  // namespace kiv::log
