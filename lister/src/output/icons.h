// Icons shown before names: private-use glyphs of patched terminal fonts, looked up by
// directory name, file name or extension.
#pragma once

#include <optional>
#include <string_view>

namespace kiv::output {

/// A directory not in the directory-name table.
inline constexpr char32_t kDirectoryIcon = 0xE5FF;
/// A directory that holds no entry at all.
inline constexpr char32_t kEmptyDirectoryIcon = 0xF115;
/// A file without an extension and not in the file-name table.
inline constexpr char32_t kPlainFileIcon = 0xF016;
/// A file whose extension is not in the extension table.
inline constexpr char32_t kUnknownExtensionIcon = 0xF15B;

/// The icon of a directory by its exact name (".git", "node_modules", ...).
std::optional<char32_t> directory_name_icon(std::string_view name);

/// The icon of a file by its exact, case-sensitive name ("Makefile", "LICENSE", ...).
std::optional<char32_t> file_name_icon(std::string_view name);

/// The icon of a file by its lower-case extension ("rs", "png", ...).
std::optional<char32_t> extension_icon(std::string_view extension);

/// The icon of a file that is not a directory: the name table, then U+F016 without an
/// extension, the extension table, and U+F15B for an unknown extension.
char32_t file_icon(std::string_view name, std::optional<std::string_view> extension);

}  // namespace kiv::output
