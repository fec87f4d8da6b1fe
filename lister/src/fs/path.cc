// Paths as raw bytes, component by component.
#include "fs/path.h"

#include "text/logger.h"
#include "text/quote.h"
#include "text/utf8.h"

namespace kiv::fs {

// Splits paths held as raw bytes into components and builds new text from them without asking the
// file system, so ".." is kept and not resolved. A forward split gives the list that the parent
// and normalized forms are built from, while the last name and its extension come from a separate
// backward scan, which must agree with the split on repeated "/", inner "." and the root.
// Components are views into the caller's bytes, so those bytes must outlive them.
std::vector<PathComponent> path_components(std::string_view path) {
  std::vector<PathComponent> components;
  std::size_t pos = 0;
  if (!path.empty() && path[0] == '/') {
    components.push_back({ComponentKind::Root, path.substr(0, 1)});
    pos = 1;
  }
  bool first = components.empty();
  while (pos < path.size()) {
    std::size_t end = path.find('/', pos);
    if (end == std::string_view::npos)
      end = path.size();
    const std::string_view piece = path.substr(pos, end - pos);
    if (piece == ".") {
      if (first)
        components.push_back({ComponentKind::CurDir, piece});
    } else if (piece == "..") {
      components.push_back({ComponentKind::ParentDir, piece});
    } else if (!piece.empty()) {
      components.push_back({ComponentKind::Normal, piece});
    }
    first = false;
    pos = end + 1;
  }
  return components;
}

std::optional<PathComponent> last_component(std::string_view path) {
  // Read from the end without splitting the whole path: this runs for every file listed.
  std::size_t end = path.size();
  // Each round strips slashes and then takes one piece; only an inner "." goes round again. "a/./"
  // loses "/", "." and "/" and yields "a", while "/." runs down to the root.
  for (;;) {
    while (end > 0 && path[end - 1] == '/')
      --end;
    if (end == 0) {
      if (!path.empty() && path[0] == '/')
        return PathComponent{ComponentKind::Root, path.substr(0, 1)};
      return std::nullopt;
    }
    const std::size_t slash = path.rfind('/', end - 1);
    const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    const std::string_view piece = path.substr(start, end - start);
    if (piece == ".") {
      if (start == 0)
        return PathComponent{ComponentKind::CurDir, piece};
      end = start;
      continue;
    }
    if (piece == "..")
      return PathComponent{ComponentKind::ParentDir, piece};
    return PathComponent{ComponentKind::Normal, piece};
  }
}

std::optional<std::string_view> parent_path(std::string_view path) {
  const std::vector<PathComponent> components = path_components(path);
  if (components.empty() || components.back().kind == ComponentKind::Root)
    return std::nullopt;
  if (components.size() == 1)
    return path.substr(0, 0);
  // The cut is measured from the bytes of the component before the last, since slashes and "." may
  // lie between the two: "a/.//b" is cut at 1, giving "a".
  const PathComponent& before = components[components.size() - 2];
  const std::size_t end =
      static_cast<std::size_t>(before.bytes.data() - path.data()) + before.bytes.size();
  return path.substr(0, end);
}

std::string join_path(std::string_view base, std::string_view name) {
  // An empty `name` is still joined, so "a" and "" give "a/".
  if (base.empty() || (!name.empty() && name[0] == '/'))
    return std::string(name);
  std::string joined;
  joined.reserve(base.size() + 1 + name.size());
  joined.append(base);
  if (base.back() != '/')
    joined += '/';
  joined.append(name);
  return joined;
}

std::string normalized_path(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (const PathComponent& component : path_components(path)) {
    // The root already ends in "/", so "/a//./b/" becomes "/a/b" and not "//a/b".
    if (!out.empty() && out.back() != '/')
      out += '/';
    out.append(component.bytes);
  }
  return out;
}

std::string file_name_of_path(std::string_view path) {
  const std::optional<PathComponent> last = last_component(path);
  if (!last) {
    if (log::enabled(log::Level::Error))
      log::error("kiv::fs::file", "Path {} has no last component", quote_os_str(path));
    return utf8::to_lossy(path);
  }
  return utf8::to_lossy(last->bytes);
}

std::optional<std::string> extension_of_path(std::string_view path) {
  const std::optional<PathComponent> last = last_component(path);
  // Without the test of the kind, ".." would pass for a name with an empty extension.
  if (!last || last->kind != ComponentKind::Normal)
    return std::nullopt;
  return extension_of_name(utf8::to_lossy(last->bytes));
}

std::optional<std::string> extension_of_name(std::string_view name) {
  // A leading dot counts as well: ".bashrc" has the extension "bashrc".
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos)
    return std::nullopt;
  std::string ext(name.substr(dot + 1));
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  return ext;
}

}  // namespace kiv::fs
