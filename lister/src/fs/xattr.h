// Extended attributes of a file and its security context, read without following links.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::fs {

/// One extended attribute; both texts as `trim_nul_suffix` makes them, otherwise as read
/// (escaping them for the terminal is the painter's job).
struct ExtendedAttribute {
  std::string name;
  std::string value;
  bool operator==(const ExtendedAttribute&) const = default;
};

/// The attributes of `path` itself (a link is not followed), in the order the system lists
/// them. Never fails: a failure is logged and gives the empty list, as does a file system that
/// does not support attributes. `path` is raw bytes and need not be UTF-8.
std::vector<ExtendedAttribute> read_extended_attributes(const std::string& path);

/// `bytes` as text (invalid UTF-8 replaced by U+FFFD) without its trailing NUL characters.
std::string trim_nul_suffix(std::string_view bytes);

/// The value of the first attribute named exactly "security.selinux", viewed in `attributes`.
std::optional<std::string_view> find_security_context(
    const std::vector<ExtendedAttribute>& attributes);

}  // namespace kiv::fs
