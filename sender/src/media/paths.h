// Lexical handling of the media file's path.
#pragma once

#include <string>
#include <string_view>

namespace tavo {

/// `path` with repeated slashes, "." and ".." resolved lexically (links are not followed).
std::string CleanPath(std::string_view path);

/// The served file: its directory and its name (the last path element).
struct MediaFile {
  std::string directory;
  std::string name;
};

/// `argument` made absolute against `working_directory` (when that is known) and split.
MediaFile SplitMediaPath(std::string_view argument, std::string_view working_directory);

}  // namespace tavo
