// File operations of the data file: reading it whole, and replacing its content safely.
#pragma once

#include <optional>
#include <string>

#include "lib/result.h"

namespace pelto {

/// The content of the file at `path`; nullopt when it does not exist. Any other failure (to
/// ask for its status, to open or read it) is an error naming the path.
Result<std::optional<std::string>> ReadFileIfExists(const std::string& path);

/// The content of the file at `path`.
Result<std::string> ReadFile(const std::string& path);

/// Gives the file at `path` the content `content`, all or nothing: the content goes to a new
/// file beside it, is flushed to disk and renamed over the old one, which an interruption or
/// a full disk therefore leaves whole. The new file keeps the old one's mode (and owner,
/// where allowed); a file created anew gets read and write permission for everybody, less the
/// file-creation mask. A symbolic link is followed, and what it points to is replaced. A path
/// that exists but is not a regular file (a device, a pipe) is written in place.
Result<void> ReplaceFile(const std::string& path, const std::string& content);

}  // namespace pelto
