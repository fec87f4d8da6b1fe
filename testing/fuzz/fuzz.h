// Shared by the fuzz targets of the three programs: splitting an input into fields and
// checking what a target expects of the code it drives. A target defines
// LLVMFuzzerTestOneInput; it is linked with libFuzzer in the fuzz build (scripts/fuzz) and
// with replay.cc everywhere else, which runs it over its seed corpus as a test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

/// The input as text.
inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

/// `text` cut at every `separator`; n separators give n + 1 fields, empty ones included.
inline std::vector<std::string_view> split(std::string_view text, char separator = '\0') {
  std::vector<std::string_view> fields;
  for (;;) {
    const std::size_t end = text.find(separator);
    fields.push_back(text.substr(0, end));
    if (end == std::string_view::npos)
      return fields;
    text.remove_prefix(end + 1);
  }
}

/// The bytes of `text` with the unprintable ones as \xHH, for a failure message.
inline std::string printable(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      out += c;
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    }
  }
  return out;
}

[[noreturn]] inline void fail(const char* condition, const char* file, int line,
                              const std::string& detail) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
  if (!detail.empty())
    std::fprintf(stderr, "  %s\n", detail.c_str());
  std::abort();
}

}  // namespace fuzz

/// Stops the run as a finding when `condition` does not hold; the optional second argument
/// (a std::string) says what was wrong.
#define FUZZ_CHECK(condition, ...)                                            \
  do {                                                                        \
    if (!(condition))                                                         \
      ::fuzz::fail(#condition, __FILE__, __LINE__, std::string{__VA_ARGS__}); \
  } while (false)
