#include "http/mime_types.h"

#include <gtest/gtest.h>

namespace tavo {
namespace {

TEST(MimeTypes, ByExtension) {
  MimeTypes types = MimeTypes::Parse(
      "# comment\naudio/x-wav\t\t\twav\nvideo/x-matroska mpv mkv # trailing\n"
      "video/other mkv\n\ntext/plain\n");
  EXPECT_EQ(types.TypeFor("/srv/a.wav"), "audio/x-wav");
  EXPECT_EQ(types.TypeFor("FILM.MKV"), "video/x-matroska");
  EXPECT_EQ(types.TypeFor("archive.tar.mpv"), "video/x-matroska");
  EXPECT_EQ(types.TypeFor("noext"), "application/octet-stream");
  EXPECT_EQ(types.TypeFor("dir.d/noext"), "application/octet-stream");
  EXPECT_EQ(types.TypeFor("x.unknown"), "application/octet-stream");
  // The system's table comes from the media-types package.
  EXPECT_EQ(MimeTypes::System().TypeFor("song.mp3"), "audio/mpeg");
}

}  // namespace
}  // namespace tavo
