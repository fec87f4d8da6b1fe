// Content types by file-name extension, from the system's table.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace tavo {

/// Extension (lower case, without the dot) to content type.
class MimeTypes {
 public:
  /// Reads a table in the mime.types form: a type, then its extensions, "#" comments.
  static MimeTypes Parse(std::string_view table);
  /// The system's table ("/etc/mime.types"); empty when it cannot be read.
  static MimeTypes System();

  /// The type for `file_name`'s extension (compared in lower case), or
  /// "application/octet-stream".
  std::string TypeFor(std::string_view file_name) const;

 private:
  std::map<std::string, std::string, std::less<>> types_;
};

}  // namespace tavo
