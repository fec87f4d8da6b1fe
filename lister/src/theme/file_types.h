// Built-in classes of regular files (images, archives, build files, ...) and their fixed
// styles, used to colour files that no glob of the user's colour definitions matches.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "text/style.h"

namespace kiv::fs {
class FileEntry;
}

namespace kiv::theme {

/// The ten classes, each with a fixed style that the colour definitions do not reach.
enum class FileTypeClass {
  Image,
  Video,
  Music,
  LosslessMusic,
  Crypto,
  Document,
  Compressed,
  Temporary,
  Compiled,
  Build,
};

/// The fixed style of a class.
text::TextStyle file_type_class_style(FileTypeClass type_class);

/// The class that a file's name alone decides (every rule but the compiled-source one):
/// a name beginning with "readme" in any case, the name table, the lower-case `extension`
/// in the extension table, then "name~" and "#name#" as temporary files.
std::optional<FileTypeClass> class_from_name(std::string_view name,
                                             std::optional<std::string_view> extension);

/// The extensions of a possible source file for a file with `extension`, in the order to
/// try them ("js": "coffee", "ts"); empty for extensions that are not compiled output.
std::span<const std::string_view> source_extensions(std::string_view extension);

/// The style of the file's class, or nothing: the name rules of `class_from_name`, then the
/// compiled-file rule (a file such as "app.js" whose directory listing also holds a source
/// such as "app.ts"; only entries read into the same listing count, never the disk).
std::optional<text::TextStyle> file_type_style(const fs::FileEntry& file);

}  // namespace kiv::theme
