// Icon lookups by directory name, file name and extension.
#include "output/icons.h"

#include <gtest/gtest.h>

namespace kiv::output {
namespace {

// Directory names are looked up directly, so a miss shows as an empty optional, while file names
// go through file_icon, which answers a miss in its tables with one of two fallback icons.
TEST(Icons, TablesAndFallbacks) {
  EXPECT_EQ(0xE5FAu, directory_name_icon("node_modules"));
  EXPECT_EQ(0xE5FBu, directory_name_icon(".git"));
  EXPECT_EQ(0xF08ACu, directory_name_icon(".ssh"));
  EXPECT_EQ(0xF179Eu, directory_name_icon("hidden"));
  // A miss gives nullopt, not kDirectoryIcon, so choosing the fallback is left to the caller.
  EXPECT_EQ(std::nullopt, directory_name_icon("src"));
  EXPECT_EQ(std::nullopt, directory_name_icon("Node_modules"));

  // The extension is passed in, not cut from the name: nullopt means there is none, while "" is
  // one that is present but empty, so "a." gets kUnknownExtensionIcon and "notes" gets
  // kPlainFileIcon.
  struct Case {
    std::string_view name;
    std::optional<std::string_view> extension;
    char32_t icon;
  };
  const Case cases[] = {
      {"LICENSE", std::nullopt, 0xF02D},
      {"Makefile", std::nullopt, 0xE673},
      {"Vagrantfile", std::nullopt, 0x2371},
      {".bashrc", "bashrc", 0xF1183},  // the name table wins over the extension
      {"Cargo.toml", "toml", 0xE7A8},
      {"tsconfig.json", "json", 0xE628},
      {"notes", std::nullopt, kPlainFileIcon},
      {"MAKEFILE", std::nullopt, kPlainFileIcon},  // names are case-sensitive
      {"a.RS", "rs", 0xE7A8},                      // extensions arrive lower-cased
      {"x.unknownext", "unknownext", kUnknownExtensionIcon},
      {"a.", "", kUnknownExtensionIcon},
      {"main.c++", "c++", 0xE61D},
      {"song.flac", "flac", 0xF001},
      {"b.zig", "zig", 0x21AF},
      {"x.signature", "signature", 0xF19C3},
      {"x.7z", "7z", 0xF410},
      {"x.sublime-theme", "sublime-theme", 0xE7AA},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.icon, file_icon(c.name, c.extension)) << c.name;
}

}  // namespace
}  // namespace kiv::output
