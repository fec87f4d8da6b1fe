// The error type every fallible step of the sender hands back to its caller.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace tavo {

/// A failure, with the text that the top level writes to the log.
struct Error {
  std::string message;
};

/// Either a value or an Error; the caller decides whether a failure ends the run.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}
  Result(Error error) : error_(std::move(error.message)) {}

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  const T& value() const& { return *value_; }
  T& value() & { return *value_; }
  T&& value() && { return std::move(*value_); }
  /// The failure's text; empty on success.
  const std::string& error() const { return error_; }

 private:
  std::optional<T> value_;
  std::string error_;
};

/// The value of a step that only succeeds or fails.
struct Done {};
using Status = Result<Done>;

inline Status Ok() {
  return Done{};
}

}  // namespace tavo
