// File-type classes decided by name and extension.
#include "theme/file_types.h"

#include <gtest/gtest.h>

namespace kiv::theme {
namespace {

// Each row supplies the extension separately from the name, already lower-cased as the function
// expects, so "photo.JPG" is paired with "jpg".
TEST(FileTypes, ClassFromName) {
  using C = FileTypeClass;
  struct Case {
    std::string_view name;
    std::optional<std::string_view> extension;
    std::optional<C> type_class;
  };
  // Near misses mark the edge of each rule: "read.me" lacks the full "readme" prefix, "MAKEFILE"
  // shows that the name table, unlike that prefix, respects case, and a lone "#" counts as both
  // opening and closing mark while "#draft" has no closing one. "app.js" yields nothing because a
  // name alone cannot show whether its source is in the listing.
  const Case cases[] = {
      {"README.md", "md", C::Build},
      {"readme", std::nullopt, C::Build},
      {"ReadMe.txt", "txt", C::Build},
      {"README", std::nullopt, C::Build},
      {"read.me", "me", std::nullopt},
      {"read", std::nullopt, std::nullopt},
      {"Makefile", std::nullopt, C::Build},
      {"makefile", std::nullopt, C::Build},
      {"MAKEFILE", std::nullopt, std::nullopt},
      {"package.json", "json", C::Build},
      {"id_rsa", std::nullopt, C::Crypto},
      {"id_rsa.pub", "pub", C::Crypto},
      {"photo.JPG", "jpg", C::Image},
      {"clip.mkv", "mkv", C::Video},
      {"a.mp3", "mp3", C::Music},
      {"a.flac", "flac", C::LosslessMusic},
      {"a.pdf", "pdf", C::Document},
      {"x.tar.gz", "gz", C::Compressed},
      {"x.swp", "swp", C::Temporary},
      {"x.o", "o", C::Compiled},
      {"build.ninja", "ninja", C::Build},
      {"notes~", std::nullopt, C::Temporary},
      {"#draft#", std::nullopt, C::Temporary},
      {"#", std::nullopt, C::Temporary},
      {"#draft", std::nullopt, std::nullopt},
      {"LICENSE", std::nullopt, std::nullopt},
      {"paper.log", "log", std::nullopt},
      {"app.js", "js", std::nullopt},
  };
  // A mismatch does not stop the loop, so the streamed name tells which row failed.
  for (const auto& c : cases)
    EXPECT_EQ(c.type_class, class_from_name(c.name, c.extension)) << c.name;
}

TEST(FileTypes, ClassStyles) {
  using text::ColourKind;
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ((text::TextStyle{.foreground = ColourKind::Yellow, .bold = true, .underline = true}),
            file_type_class_style(FileTypeClass::Build));
  EXPECT_EQ((text::TextStyle{.foreground = ColourKind::Purple, .bold = true}),
            file_type_class_style(FileTypeClass::Video));
  EXPECT_EQ((text::TextStyle{.foreground = ColourKind::Yellow}),
            file_type_class_style(FileTypeClass::Compiled));
}

TEST(FileTypes, SourceExtensionsInOrder) {
  auto css = source_extensions("css");
  // Asserted rather than expected, since indexing a span past its end is undefined.
  ASSERT_EQ(4u, css.size());
  EXPECT_EQ("sass", css[0]);
  EXPECT_EQ("less", css[3]);
  auto js = source_extensions("js");
  ASSERT_EQ(2u, js.size());
  EXPECT_EQ("coffee", js[0]);
  EXPECT_EQ("ts", js[1]);
  EXPECT_EQ("tex", source_extensions("fdb_latexmk")[0]);
  // Being a source for "js" does not make "ts" compiled output itself.
  EXPECT_TRUE(source_extensions("ts").empty());
  EXPECT_TRUE(source_extensions("").empty());
}

}  // namespace
}  // namespace kiv::theme
