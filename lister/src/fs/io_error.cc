// Errors of file-system calls as values.
#include "fs/io_error.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include <fmt/format.h>

namespace kiv::fs {

namespace {

// The kinds that a reader of the debug log cares to tell apart.
std::string_view kind_name(int code) {
  switch (code) {
    case 0:
      return "InvalidData";
    case ENOENT:
      return "NotFound";
    case EACCES:
    case EPERM:
      return "PermissionDenied";
    case ELOOP:
      return "FilesystemLoop";
    case ENOTDIR:
      return "NotADirectory";
    case EISDIR:
      return "IsADirectory";
    case ENAMETOOLONG:
      return "InvalidFilename";
    case EINVAL:
      return "InvalidInput";
    case EINTR:
      return "Interrupted";
    case ENOMEM:
      return "OutOfMemory";
    case EPIPE:
      return "BrokenPipe";
    case ESTALE:
      return "StaleNetworkFileHandle";
    case EROFS:
      return "ReadOnlyFilesystem";
    default:
      return "Uncategorized";
  }
}

std::string system_message(int code) {
  char buffer[256];
  // The GNU strerror_r may return a static string instead of filling the buffer.
  return strerror_r(code, buffer, sizeof buffer);
}

}  // namespace

std::string IoError::text() const {
  if (code_ == 0)
    return "invalid data";
  return fmt::format("{} (os error {})", system_message(code_), code_);
}

std::string IoError::dump() const {
  if (code_ == 0)
    return fmt::format("Kind(\n    {},\n)", kind_name(code_));
  std::string message;
  for (char c : system_message(code_)) {
    if (c == '"' || c == '\\')
      message += '\\';
    message += c;
  }
  return fmt::format("Os {{\n    code: {},\n    kind: {},\n    message: \"{}\",\n}}", code_,
                     kind_name(code_), message);
}

}  // namespace kiv::fs
