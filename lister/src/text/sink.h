// Where styled output is written: the standard streams, or a string.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace kiv::text {

/// A destination for text. Abstract so that the views can write to the standard output
/// stream and to strings (grid cells, tests) through one writer.
class TextSink {
 public:
  virtual ~TextSink() = default;
  /// Writes all of `text`; returns the first write error, or an empty code.
  virtual std::error_code write(std::string_view text) = 0;
};

/// Appends to a string it borrows; never fails.
class StringSink final : public TextSink {
 public:
  explicit StringSink(std::string& out) : out_(out) {}
  std::error_code write(std::string_view text) override {
    out_.append(text);
    return {};
  }

 private:
  std::string& out_;
};

}  // namespace kiv::text
