/*
 * Checks the path functions with tables of inputs and expected results, touching no file system.
 * The cases centre on what a plain split at "/" gets wrong: the root, doubled and trailing
 * separators, "." and "..", and bytes that are not UTF-8. Failure messages quote the input, so
 * that an empty path or a blank stays visible.
 */
#include "fs/path.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kiv::fs {
namespace {

TEST(FileNameOfPath, TakesTheLastComponent) {
  // "./" keeps its "." as the first component, while "/." and "a/." lose it. In the invalid UTF-8
  // case only the last component is converted, and its cut sequence becomes one U+FFFD.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/", "/"},
      {".", "."},
      {"./", "."},
      {"/.", "/"},
      {"..", ".."},
      {"a/..", ".."},
      {"a/b/", "b"},
      {"a/./", "a"},
      {"a/.", "a"},
      {"a//b//", "b"},
      {"/usr/lib", "lib"},
      {"./notes.txt", "notes.txt"},
      {"with space/name two", "name two"},
      {"bad\xff/x\xc3", "x\xef\xbf\xbd"},
      {"", ""},
  };
  for (const auto& [path, name] : cases)
    EXPECT_EQ(name, file_name_of_path(path)) << "'" << path << "'";
}

TEST(ExtensionOfPath, IsTheLoweredTextAfterTheLastDot) {
  // An empty extension and no extension are different results: "a.b." against "Makefile". A dot in
  // a directory's name, as in "dir.x/file", does not count.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {".bashrc", "bashrc"},
      {"archive.TAR.GZ", "gz"},
      {"a.b.", ""},
      {"Makefile", std::nullopt},
      {"README", std::nullopt},
      {"X.JPG", "jpg"},
      {"photos.d/", "d"},
      {"dir.x/file", std::nullopt},
      {"/", std::nullopt},
      {".", std::nullopt},
      {"..", std::nullopt},
      {"a/..", std::nullopt},
      {"", std::nullopt},
      {"x.ÄÖ", "ÄÖ"},  // only A-Z are lowered
      {"x.\xff", "\xef\xbf\xbd"},
  };
  for (const auto& [path, ext] : cases)
    EXPECT_EQ(ext, extension_of_path(path)) << "'" << path << "'";
}

TEST(ParentPath, DropsTheLastComponent) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"a/b", "a"},        {"a/b/", "a"},      {"/a", "/"},    {"a", ""},     {"./a", "."},
      {"/", std::nullopt}, {"", std::nullopt}, {"a/./b", "a"}, {"a//b", "a"},
  };
  for (const auto& [path, parent] : cases) {
    const std::optional<std::string_view> found = parent_path(path);
    // The view is copied into a string so that both sides have the same type, keeping the empty
    // parent of "a" distinct from the missing parent of "/".
    EXPECT_EQ(parent, found ? std::optional<std::string>(*found) : std::nullopt)
        << "'" << path << "'";
  }
}

TEST(JoinPath, AddsOneSeparator) {
  // Joining works on text alone: ".." is appended, not resolved, and an absolute name replaces the
  // base.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {".", "notes.txt", "./notes.txt"},
      {"/", "etc", "/etc"},
      {"dir/", "a", "dir/a"},
      {"dir", "a", "dir/a"},
      {"dir", "..", "dir/.."},
      {"", "a", "a"},
      {"dir", "/abs", "/abs"},
  };
  for (const auto& [base, name, joined] : cases)
    EXPECT_EQ(joined, join_path(base, name)) << "'" << base << "' + '" << name << "'";
}

TEST(NormalizedPath, IgnoresRepeatedAndTrailingSeparators) {
  // "a/../b" stays as it is, because ".." after a symbolic link need not lead back to where the
  // link stands.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/mnt/a b/", "/mnt/a b"}, {"//mnt//x", "/mnt/x"}, {"/", "/"},
      {"/a/./b", "/a/b"},        {"./a", "./a"},         {"a/../b", "a/../b"},
  };
  for (const auto& [path, normal] : cases)
    EXPECT_EQ(normal, normalized_path(path)) << "'" << path << "'";
}

}  // namespace
}  // namespace kiv::fs
