// Content types by extension.
#include "http/mime_types.h"

#include <fstream>
#include <sstream>

#include "base/text.h"

namespace tavo {

MimeTypes MimeTypes::Parse(std::string_view table) {
  MimeTypes types;
  std::istringstream lines{std::string(table)};
  std::string line;
  while (std::getline(lines, line)) {
    if (size_t hash = line.find('#'); hash != std::string::npos)
      line.erase(hash);
    std::istringstream words(line);
    std::string type;
    std::string extension;
    if (!(words >> type))
      continue;
    // The first line naming an extension wins, as in the table's own convention.
    while (words >> extension)
      types.types_.emplace(Lower(extension), type);
  }
  return types;
}

MimeTypes MimeTypes::System() {
  std::ifstream file("/etc/mime.types");
  std::ostringstream text;
  text << file.rdbuf();
  return Parse(text.str());
}

std::string MimeTypes::TypeFor(std::string_view file_name) const {
  size_t dot = file_name.rfind('.');
  size_t slash = file_name.rfind('/');
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    auto found = types_.find(Lower(file_name.substr(dot + 1)));
    if (found != types_.end())
      return found->second;
  }
  return "application/octet-stream";
}

}  // namespace tavo
