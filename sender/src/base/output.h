// Unbuffered writes of whole texts to the standard streams.
#pragma once

#include <string_view>

namespace tavo {

/// Writes all of `data` to `fd`, retrying short writes; false when a write fails.
bool WriteAll(int fd, std::string_view data);

/// Writes `text` to standard output / standard error; failures are ignored.
void PrintOut(std::string_view text);
void PrintErr(std::string_view text);

}  // namespace tavo
