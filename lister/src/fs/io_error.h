// Errors of file-system calls as values: the system's error number, or a kind of the lister's
// own for the few failures that have no number.
#pragma once

#include <string>

#include "text/result.h"

namespace kiv::fs {

class IoError {
 public:
  /// The system error `code` (an errno value).
  static IoError from_errno(int code) { return IoError(code); }
  /// Data from the system that cannot be used (an empty security label, for one).
  static IoError invalid_data() { return IoError(0); }

  /// The error number, or 0 for an error without one.
  int os_code() const { return code_; }
  /// The system's message followed by " (os error N)", or the kind's text ("invalid data").
  std::string text() const;
  /// A multi-line structural form for the debug log: the code, kind and message of a system
  /// error, the kind alone otherwise.
  std::string dump() const;

  bool operator==(const IoError&) const = default;

 private:
  explicit IoError(int code) : code_(code) {}
  int code_;
};

/// A value or the error of the system call that prevented it.
template <typename T>
using IoResult = Result<T, IoError>;

}  // namespace kiv::fs
