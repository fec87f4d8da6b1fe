// The environment variables the option deduction reads, held as a value so that tests can
// give exact ones.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv::options {

class Environment {
 public:
  Environment() = default;
  /// Exactly these variables ("NAME" and raw value).
  explicit Environment(std::vector<std::pair<std::string, std::string>> variables);
  /// The process's own environment.
  static Environment from_process();

  /// The raw value of `name`, or nothing when it is unset.
  std::optional<std::string_view> get(std::string_view name) const;
  /// The value when it is set and valid UTF-8; nothing otherwise.
  std::optional<std::string_view> get_text(std::string_view name) const;

 private:
  std::map<std::string, std::string, std::less<>> variables_;
};

}  // namespace kiv::options
