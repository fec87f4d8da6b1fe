// Lexical path handling.
#include "media/paths.h"

#include <vector>

#include "base/text.h"

namespace tavo {

std::string CleanPath(std::string_view path) {
  if (path.empty())
    return ".";
  bool absolute = path[0] == '/';
  std::vector<std::string_view> parts;
  for (std::string_view part : SplitAt(path, '/')) {
    if (part.empty() || part == ".")
      continue;
    if (part == "..") {
      // A ".." removes the last kept element. With nothing left to remove, a relative path keeps
      // it, so "a/../../b" becomes "../b", while an absolute path drops it, so "/../x" becomes
      // "/x".
      if (!parts.empty() && parts.back() != "..")
        parts.pop_back();
      else if (!absolute)
        parts.push_back(part);
      continue;
    }
    parts.push_back(part);
  }
  std::string clean = absolute ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0)
      clean += '/';
    clean += parts[i];
  }
  return clean.empty() ? "." : clean;
}

MediaFile SplitMediaPath(std::string_view argument, std::string_view working_directory) {
  std::string path(argument);
  if (!argument.starts_with("/") && !working_directory.empty())
    path = std::string(working_directory) + "/" + path;
  path = CleanPath(path);
  size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return {".", path};
  // A slash at index 0 is the root itself, and substr(0, 0) would make the directory empty:
  // "/x.wav" has to give "/" and "x.wav".
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace tavo
