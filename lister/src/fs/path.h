// Paths as raw bytes, taken apart and joined component by component the way the system
// reads them: not every name is UTF-8, and a trailing "/" or an inner "." changes nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::fs {

enum class ComponentKind {
  Root,       ///< the leading "/"
  CurDir,     ///< "." as the first component of a relative path
  ParentDir,  ///< ".."
  Normal,     ///< a name
};

/// One component of a path; `bytes` views the path it came from.
struct PathComponent {
  ComponentKind kind;
  std::string_view bytes;
};

/// The components of `path`, split at "/": repeated and trailing separators produce nothing, a
/// leading "/" is the root, "." counts only as the very first component of a relative path.
std::vector<PathComponent> path_components(std::string_view path);

/// The last component, or nothing for the empty path.
std::optional<PathComponent> last_component(std::string_view path);

/// `path` without its last component: "a/b/" gives "a", "/a" gives "/", "a" gives the empty
/// path. Nothing when `path` is the root alone or empty.
std::optional<std::string_view> parent_path(std::string_view path);

/// `name` joined onto `base`: `name` itself when it is absolute or `base` is empty, otherwise
/// `base`, a "/" unless `base` already ends with one, and `name`.
std::string join_path(std::string_view base, std::string_view name);

/// The components of `path` written again with single separators, so that two paths that
/// differ only in doubled or trailing "/" or an inner "." give the same text.
std::string normalized_path(std::string_view path);

/// The name of the last component as text: "/" for the root, "." and ".." for those, the bytes
/// of a name with invalid UTF-8 replaced by U+FFFD. The empty path gives the empty text and an
/// error in the log.
std::string file_name_of_path(std::string_view path);

/// The text after the last "." of the last component's name, with A-Z lowered; nothing for a
/// name without a dot and for the root, "." and "..". "a.b." has the empty extension.
std::optional<std::string> extension_of_path(std::string_view path);

/// The same for the text of a name (the last component, already a name and not the root, "."
/// or ".."), so that a name converted once need not be converted again.
std::optional<std::string> extension_of_name(std::string_view name);

}  // namespace kiv::fs
