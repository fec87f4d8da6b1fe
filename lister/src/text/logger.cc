// The lister's levelled log and its standard-error sink.
#include "text/logger.h"

#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "text/escape.h"
#include "text/sgr.h"
#include "text/sink.h"
#include "text/style.h"
#include "text/write_fully.h"

namespace kiv::log {

namespace {

using text::ColourKind;
using text::StyledText;
using text::TermColour;
using text::TextStyle;

std::atomic<int> max_level_value{0};

// The sink slot: not set, being set, set. Only the standard-error sink exists, so "set"
// is all the slot needs to hold.
enum SlotState { NotSet = 0, BeingSet = 1, Set = 2 };
std::atomic<int> slot_state{NotSet};

// Whole lines go out in one write each while this is held, so that lines of different
// threads never interleave.
std::mutex stderr_lock;

struct LevelLook {
  std::string_view name;
  TermColour colour;
};

LevelLook look_of(Level level) {
  switch (level) {
    case Level::Error:
      return {"ERROR", ColourKind::Red};
    case Level::Warn:
      return {"WARN", ColourKind::Yellow};
    case Level::Info:
      return {"INFO", ColourKind::Cyan};
    case Level::Debug:
      return {"DEBUG", ColourKind::Blue};
    case Level::Trace:
    case Level::Off:
      break;
  }
  return {"TRACE", TermColour::indexed(245)};
}

void append_escaped(std::string& line, std::string_view text) {
  if (text::needs_no_escaping(text))
    line += text;
  else
    line += text::escaped_text(text);
}

}  // namespace

void set_max_level(Level level) {
  max_level_value.store(static_cast<int>(level), std::memory_order_relaxed);
}

Level max_level() {
  return static_cast<Level>(max_level_value.load(std::memory_order_relaxed));
}

std::optional<std::string_view> install_stderr_logger() {
  int expected = NotSet;
  if (slot_state.compare_exchange_strong(expected, BeingSet)) {
    slot_state.store(Set);
    return std::nullopt;
  }
  while (slot_state.load() == BeingSet)
    std::this_thread::yield();
  return "attempted to set a logger after the logging system was already initialized";
}

std::string format_record(Level level, std::string_view target, std::string_view message) {
  const LevelLook look = look_of(level);
  const TextStyle bracket{.foreground = TermColour::indexed(243)};
  std::string line;
  text::StringSink sink(line);
  (void)text::fmt_styled_text(StyledText::borrowed(bracket, "["), sink);
  (void)text::fmt_styled_text(StyledText::borrowed({.foreground = look.colour}, look.name), sink);
  line += ' ';
  append_escaped(line, target);
  (void)text::fmt_styled_text(StyledText::borrowed(bracket, "]"), sink);
  line += ' ';
  for (std::size_t start = 0;;) {
    const std::size_t end = message.find('\n', start);
    append_escaped(line, message.substr(start, end == std::string_view::npos ? end : end - start));
    line += '\n';
    if (end == std::string_view::npos)
      break;
    start = end + 1;
  }
  return line;
}

void write_record(Level level, std::string_view target, std::string_view message) {
  if (slot_state.load() != Set)
    return;
  const std::string line = format_record(level, target, message);
  const std::lock_guard<std::mutex> hold(stderr_lock);
  // A log line that cannot be written is dropped: the log must never change the outcome.
  (void)write_fully(STDERR_FILENO, line);
}

}  // namespace kiv::log
