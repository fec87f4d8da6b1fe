/*
 * Runs a table of arguments and working directories through SplitMediaPath, and through it
 * CleanPath, comparing directory and name as text; none of the paths has to exist.
 */
#include "media/paths.h"

#include <gtest/gtest.h>

namespace tavo {
namespace {

TEST(SplitMediaPath, MakesAbsoluteLexically) {
  struct Case {
    std::string argument;
    std::string cwd;
    std::string directory;
    std::string name;
  };
  // For "../../../x" in "/a" the first ".." uses up "a" and the other two stop at the root.
  const std::vector<Case> cases = {
      {"film.mkv", "/home/me", "/home/me", "film.mkv"},
      {"../media/./a b.mkv", "/home/me", "/home/media", "a b.mkv"},
      {"/srv//music/x.wav", "/home/me", "/srv/music", "x.wav"},
      {"/x.wav", "/", "/", "x.wav"},
      {"../../../x", "/a", "/", "x"},
      {"dir/", "/w", "/w", "dir"},
      {"film.mkv", "", ".", "film.mkv"},  // no working directory: used as given
  };
  for (const Case& c : cases) {
    MediaFile file = SplitMediaPath(c.argument, c.cwd);
    EXPECT_EQ(file.directory, c.directory) << c.argument;
    EXPECT_EQ(file.name, c.name) << c.argument;
  }
}

}  // namespace
}  // namespace tavo
