// Painting names of real files: each kind with the default theme, without colours, with
// indicators, icons, parent paths, link targets, hyperlinks and mount details.
#include "output/file_name.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/e2e.h"
#include "fs/dir.h"
#include "fs/io_counts.h"
#include "fs/path.h"
#include "fs/testing.h"
#include "output/cell.h"
#include "output/hyperlink.h"
#include "output/icons.h"
#include "text/log_capture.h"
#include "text/quote.h"
#include "text/sgr.h"
#include "text/testing.h"
#include "text/utf8.h"

namespace kiv::output {
namespace {

using options::Classify;
using options::FileStyleOptions;
using options::ShowIcons;

// The fixture directory "d" that most cases list.
class Painting : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_.build(
        {"d/plain.txt",   "d/src/main.c",   "d/empty/",  "d/node_modules/",    "d/README.md",
         "d/app.ts",      "d/app.js",       "d/lone.js", "d/paper.tex",        "d/paper.log",
         "d/a.RS",        "d/LICENSE",      "d/notes",   "d/x.unknownext",     "d/a b.txt",
         "d/photo.JPG",   "d/l->plain.txt", "d/ls->src", "d/deep->src/main.c", "d/broken->missing",
         "d/dots/.hidden"});
    tmp_.write("d/run", "", 0755);
    tmp_.write("d/esc\x1bname");
    tmp_.mkfifo("d/fifo");
    fs::testing::make_socket(tmp_ / "d/sock");
    tmp_.symlink("bad\x1b[2Jtarget", "d/crafted");
    // Tests run as root, who may make device nodes.
    ASSERT_EQ(0, ::mknod((tmp_ / "d/blk").c_str(), S_IFBLK | 0600, makedev(7, 0)));
    ASSERT_EQ(0, ::mknod((tmp_ / "d/chr").c_str(), S_IFCHR | 0600, makedev(1, 3)));
    auto listing = fs::read_dir_entries(tmp_ / "d");
    ASSERT_TRUE(listing.ok());
    listing_ = listing.value();
  }

  // The record of `name` as a directory walk makes it, with the listing as its parent.
  fs::FileEntry listed(const std::string& name) const {
    auto file = fs::make_file_entry(fs::join_path(listing_->path, name), listing_, false);
    if (!file)
      throw std::runtime_error("make_file_entry(" + name + "): " + file.error().text());
    return std::move(file).value();
  }

  e2e::TempDir tmp_;
  std::shared_ptr<const fs::DirListing> listing_;
};

struct Flags {
  bool link_target = false;
  bool mount_details = false;
};

// The mounts the records are examined with: the root alone.
const fs::LazyMountTable& root_mounted() {
  static const fs::LazyMountTable mounts(fs::parse_mount_list("/dev/root / ext4 rw 0 0\n"));
  return mounts;
}

// What a view that paints with `style` and `flags` examines of its files.
fs::ExamineNeeds needs_of(const FileStyleOptions& style, Flags flags) {
  return {
      .canonical_path = style.embed_hyperlinks == options::EmbedHyperlinks::On,
      .mount_details = flags.mount_details,
      .mounts = &root_mounted(),
      .tests_emptiness = style.show_icons.kind == ShowIcons::On ? icon_tests_emptiness : nullptr};
}

std::string paint_examined(const fs::FileEntry& file, const theme::Theme& theme,
                           const FileStyleOptions& style, Flags flags, std::string_view host) {
  NamePainter painter = name_painter_for(file, style, theme, host);
  painter.show_link_target = flags.link_target;
  painter.show_mount_details = flags.mount_details;
  return text::styled_texts_to_string(paint_name(painter));
}

// The name painted as a view paints it: the record examined first, then painted.
std::string paint(const fs::FileEntry& file, const theme::Theme& theme,
                  const FileStyleOptions& style = {}, Flags flags = {}) {
  return paint_examined(fs::examine(file, needs_of(style, flags)), theme, style, flags,
                        host_name());
}

theme::Theme coloured(std::optional<std::string> zol = std::nullopt) {
  options::ThemeOptions options;
  options.use_colours = options::UseColours::Always;
  options.definitions.zol = std::move(zol);
  return theme::build_theme(options, false);
}

theme::Theme never() {
  options::ThemeOptions options;
  options.use_colours = options::UseColours::Never;
  return theme::build_theme(options, true);
}

std::string icon(char32_t code) {
  std::string out;
  utf8::append(out, code);
  return out;
}

#define EXPECT_BYTES(expected, actual) EXPECT_EQ(e2e::visible(expected), e2e::visible(actual))

struct KindCase {
  std::string name;
  Flags flags;
  std::string coloured;  // with the default theme
  std::string plain;     // with colours never
};

TEST_F(Painting, EachKindWithTheDefaultThemeAndWithoutColours) {
  const KindCase cases[] = {
      {"plain.txt", {}, "plain.txt", "plain.txt"},
      {"notes", {}, "notes", "notes"},
      {"src", {}, "\x1b[1;34msrc\x1b[0m", "src"},
      {"run", {}, "\x1b[1;32mrun\x1b[0m", "run"},
      {"fifo", {}, "\x1b[33mfifo\x1b[0m", "fifo"},
      {"sock", {}, "\x1b[1;31msock\x1b[0m", "sock"},
      {"blk", {}, "\x1b[1;33mblk\x1b[0m", "blk"},
      {"chr", {}, "\x1b[1;33mchr\x1b[0m", "chr"},
      {"l", {}, "\x1b[36ml\x1b[0m", "l"},
      {"l",
       {.link_target = true},
       "\x1b[36ml\x1b[0m \x1b[1;90m->\x1b[0m plain.txt",
       "l -> plain.txt"},
      {"ls",
       {.link_target = true},
       "\x1b[36mls\x1b[0m \x1b[1;90m->\x1b[0m \x1b[1;34msrc\x1b[0m",
       "ls -> src"},
      // The target's parent part is in `lp`, its name in its own style.
      {"deep",
       {.link_target = true},
       "\x1b[36mdeep\x1b[0m \x1b[1;90m->\x1b[0m \x1b[36msrc/\x1b[0mmain.c",
       "deep -> src/main.c"},
      // A broken link: the name alone in `or` where targets are not shown, else `ln` and the
      // target in `or` overlaid with `bO`.
      {"broken", {}, "\x1b[31mbroken\x1b[0m", "broken"},
      {"broken",
       {.link_target = true},
       "\x1b[36mbroken\x1b[0m \x1b[31m->\x1b[0m \x1b[4;31mmissing\x1b[0m",
       "broken -> missing"},
      // File-type classes and the compiled-source rule.
      {"README.md", {}, "\x1b[1;4;33mREADME.md\x1b[0m", "README.md"},
      {"photo.JPG", {}, "\x1b[35mphoto.JPG\x1b[0m", "photo.JPG"},
      {"app.js", {}, "\x1b[33mapp.js\x1b[0m", "app.js"},
      {"lone.js", {}, "lone.js", "lone.js"},
      {"paper.log", {}, "\x1b[33mpaper.log\x1b[0m", "paper.log"},
      {"app.ts", {}, "app.ts", "app.ts"},
      // Control characters, in names and in broken targets, are escaped in `cc`.
      {"esc\x1bname", {}, "esc\x1b[31m\\u{1b}\x1b[0mname", "esc\\u{1b}name"},
      {"crafted",
       {.link_target = true},
       "\x1b[36mcrafted\x1b[0m \x1b[31m->\x1b[0m \x1b[4;31mbad\\u{1b}[2Jtarget\x1b[0m",
       "crafted -> bad\\u{1b}[2Jtarget"},
  };
  const auto theme = coloured();
  const auto plain = never();
  for (const auto& c : cases) {
    auto file = listed(c.name);
    EXPECT_BYTES(c.coloured, paint(file, theme, {}, c.flags)) << c.name;
    EXPECT_BYTES(c.plain, paint(file, plain, {}, c.flags)) << c.name;
  }
}

TEST_F(Painting, DevicesAndPathArguments) {
  const auto theme = coloured();
  const std::string dir = tmp_ / "d";
  struct Case {
    std::string path;
    std::string expected;
  };
  const Case cases[] = {
      {"/dev/null", "\x1b[36m/dev/\x1b[1;33mnull\x1b[0m"},
      {"/etc", "\x1b[36m/\x1b[1;34metc\x1b[0m"},
      {"/", "\x1b[1;4;34m/\x1b[0m"},  // the root is a mount point
      {dir + "/src/main.c", "\x1b[36m" + dir + "/src/\x1b[0mmain.c"},
      {dir + "/src/", "\x1b[36m" + dir + "/\x1b[1;34msrc\x1b[0m"},
      // Without a listing the compiled-source rule has nothing to look at.
      {dir + "/app.js", "\x1b[36m" + dir + "/\x1b[0mapp.js"},
  };
  for (const auto& c : cases)
    EXPECT_BYTES(c.expected, paint(fs::testing::entry_of(c.path), theme)) << c.path;

  // A file listed inside a directory never shows its parent.
  EXPECT_BYTES("main.c",
               paint(fs::make_file_entry(dir + "/src/main.c",
                                         fs::read_dir_entries(dir + "/src").value(), false)
                         .value(),
                     theme));
}

TEST_F(Painting, FileColoursFromGlobsAndTypes) {
  struct Case {
    std::optional<std::string> zol;
    std::string name;
    std::string expected;
  };
  const Case cases[] = {
      {"*.txt=32", "plain.txt", "\x1b[32mplain.txt\x1b[0m"},
      {"*.txt=32", "README.md", "\x1b[1;4;33mREADME.md\x1b[0m"},
      {"*.md=32", "README.md", "\x1b[32mREADME.md\x1b[0m"},  // a glob beats the types
      {"reset", "README.md", "README.md"},
      {"reset:*.js=31", "app.js", "\x1b[31mapp.js\x1b[0m"},
      {"reset:*.js=31", "paper.log", "paper.log"},
      // Globs and types colour only plain regular files: kinds keep their slots.
      {"*=32", "run", "\x1b[1;32mrun\x1b[0m"},
      {"*=32", "src", "\x1b[1;34msrc\x1b[0m"},
      {"*=32", "l", "\x1b[36ml\x1b[0m"},
      {"fi=32", "notes", "\x1b[32mnotes\x1b[0m"},
      {"fi=32", "photo.JPG", "\x1b[35mphoto.JPG\x1b[0m"},
      {"ln=33:or=34", "broken", "\x1b[34mbroken\x1b[0m"},
      // Each kind reads its own slot.
      {"bd=31:cd=32:pi=35:so=36", "blk", "\x1b[31mblk\x1b[0m"},
      {"bd=31:cd=32:pi=35:so=36", "chr", "\x1b[32mchr\x1b[0m"},
      {"bd=31:cd=32:pi=35:so=36", "fifo", "\x1b[35mfifo\x1b[0m"},
      {"bd=31:cd=32:pi=35:so=36", "sock", "\x1b[36msock\x1b[0m"},
      {"ex=4", "run", "\x1b[4mrun\x1b[0m"},
  };
  for (const auto& c : cases)
    EXPECT_BYTES(c.expected, paint(listed(c.name), coloured(c.zol))) << c.name;
}

TEST(PaintParentPath, ShowsTheParentBeforeTheName) {
  options::ThemeOptions options;
  options.use_colours = options::UseColours::Always;
  const auto theme = theme::build_theme(options, false);
  struct Case {
    std::string parent;
    std::string expected;
  };
  const Case cases[] = {
      {"", ""},
      {"/", "\x1b[36m/\x1b[0m"},
      {".", "\x1b[36m./\x1b[0m"},
      {"src", "\x1b[36msrc/\x1b[0m"},
      {"dir/sub", "\x1b[36mdir/sub/\x1b[0m"},
      {"a\tb", "\x1b[36ma\x1b[31m\\t\x1b[36mb/\x1b[0m"},
      {"bad\xff", "\x1b[36mbad\xef\xbf\xbd/\x1b[0m"},
  };
  for (const auto& c : cases) {
    std::vector<text::StyledText> pieces;
    paint_parent_path(theme, pieces, c.parent);
    EXPECT_BYTES(c.expected, text::styled_texts_to_string(pieces)) << c.parent;
  }
}

TEST_F(Painting, ClassifyIndicators) {
  const FileStyleOptions classify{.classify = Classify::AddFileIndicators};
  struct Case {
    std::string name;
    Flags flags;
    std::string expected;
  };
  const Case cases[] = {
      {"run", {}, "\x1b[1;32mrun\x1b[0m*"},
      {"src", {}, "\x1b[1;34msrc\x1b[0m/"},
      {"plain.txt", {}, "plain.txt"},
      {"fifo", {}, "\x1b[33mfifo\x1b[0m|"},
      {"sock", {}, "\x1b[1;31msock\x1b[0m="},
      {"blk", {}, "\x1b[1;33mblk\x1b[0m"},
      {"chr", {}, "\x1b[1;33mchr\x1b[0m"},
      {"l", {}, "\x1b[36ml\x1b[0m@"},
      // With the target shown, the target's indicator stands instead of "@".
      {"ls", {.link_target = true}, "\x1b[36mls\x1b[0m \x1b[1;90m->\x1b[0m \x1b[1;34msrc\x1b[0m/"},
      {"l", {.link_target = true}, "\x1b[36ml\x1b[0m \x1b[1;90m->\x1b[0m plain.txt"},
      {"broken", {}, "\x1b[31mbroken\x1b[0m@"},
      {"broken",
       {.link_target = true},
       "\x1b[36mbroken\x1b[0m \x1b[31m->\x1b[0m \x1b[4;31mmissing\x1b[0m"},
  };
  const auto theme = coloured();
  for (const auto& c : cases)
    EXPECT_BYTES(c.expected, paint(listed(c.name), theme, classify, c.flags)) << c.name;
  EXPECT_BYTES("/dev/null", paint(fs::testing::entry_of("/dev/null"), never(), classify));
}

TEST(TypeIndicator, ByMode) {
  struct Case {
    std::uint32_t mode;
    std::optional<std::string_view> indicator;
  };
  const Case cases[] = {
      {S_IFREG | 0755, "*"},          {S_IFREG | 0100, "*"},  {S_IFREG | 0011, std::nullopt},
      {S_IFREG | 0644, std::nullopt}, {S_IFDIR | 0755, "/"},  {S_IFLNK | 0777, "@"},
      {S_IFIFO | 0644, "|"},          {S_IFSOCK | 0755, "="}, {S_IFCHR | 0666, std::nullopt},
      {S_IFBLK | 0660, std::nullopt}, {0, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.indicator, type_indicator(c.mode)) << std::oct << c.mode;
}

TEST_F(Painting, Icons) {
  const FileStyleOptions one{.show_icons = {ShowIcons::On, 1}};
  const auto theme = coloured();
  struct Case {
    std::string name;
    std::string expected;
  };
  const Case cases[] = {
      // The icon takes the name's colour without its flags.
      {"src", "\x1b[34m" + icon(kDirectoryIcon) + " \x1b[1msrc\x1b[0m"},
      {"empty", "\x1b[34m" + icon(kEmptyDirectoryIcon) + " \x1b[1mempty\x1b[0m"},
      // A hidden entry is an entry.
      {"dots", "\x1b[34m" + icon(kDirectoryIcon) + " \x1b[1mdots\x1b[0m"},
      {"node_modules", "\x1b[34m" + icon(0xE5FA) + " \x1b[1mnode_modules\x1b[0m"},
      // A link to a directory gets a directory icon, in the link's colour.
      {"ls", "\x1b[36m" + icon(kDirectoryIcon) + " ls\x1b[0m"},
      {"a.RS", icon(0xE7A8) + " a.RS"},
      {"LICENSE", icon(0xF02D) + " LICENSE"},
      {"notes", icon(kPlainFileIcon) + " notes"},
      {"x.unknownext", icon(kUnknownExtensionIcon) + " x.unknownext"},
      {"run", "\x1b[32m" + icon(kPlainFileIcon) + " \x1b[1mrun\x1b[0m"},
      {"README.md", "\x1b[33m" + icon(0xF48A) + " \x1b[1;4mREADME.md\x1b[0m"},
  };
  for (const auto& c : cases)
    EXPECT_BYTES(c.expected, paint(listed(c.name), theme, one)) << c.name;

  // The spacing after the icon.
  const std::pair<std::uint32_t, std::string> spacings[] = {
      {0, icon(kPlainFileIcon) + "notes"},
      {2, icon(kPlainFileIcon) + "  notes"},
      {5, icon(kPlainFileIcon) + "     notes"},
  };
  for (const auto& [spacing, expected] : spacings) {
    EXPECT_BYTES(expected, paint(listed("notes"), theme, {.show_icons = {ShowIcons::On, spacing}}));
  }

  // A background becomes the icon's foreground, and the icon has no background.
  EXPECT_BYTES("\x1b[33m" + icon(kDirectoryIcon) + " \x1b[43;34msrc\x1b[0m",
               paint(listed("src"), coloured("di=34;43"), one));
  EXPECT_BYTES(icon(kDirectoryIcon) + " src", paint(listed("src"), never(), one));
}

// Everything painting needs was read when the record was examined.
TEST_F(Painting, AnExaminedRecordIsPaintedWithoutAskingTheSystem) {
  const FileStyleOptions all{.classify = Classify::AddFileIndicators,
                             .show_icons = {ShowIcons::On, 1},
                             .embed_hyperlinks = options::EmbedHyperlinks::On};
  const Flags shown{.link_target = true, .mount_details = true};
  const auto theme = coloured();
  std::vector<fs::FileEntry> files;
  for (const std::string& name : listing_->entries())
    files.push_back(fs::examine(listed(fs::file_name_of_path(name)), needs_of(all, shown)));
  files.push_back(fs::examine(fs::testing::entry_of("/"), needs_of(all, shown)));
  files.push_back(fs::examine(fs::testing::entry_of(tmp_ / "d/ls"), needs_of(all, shown)));
  const fs::CountedIo counted;
  for (const fs::FileEntry& file : files) {
    for (const Flags flags : {Flags{}, shown})
      (void)paint_examined(file, theme, all, flags, "host");
  }
  for (std::size_t call = 0; call < fs::kIoCallKinds; ++call)
    EXPECT_EQ(0u, counted.of(static_cast<fs::IoCall>(call))) << call;
}

TEST_F(Painting, EmptinessTestReadsOnlyWhereItCanMatter) {
  const FileStyleOptions icons{.show_icons = {ShowIcons::On, 1}};
  const auto theme = coloured();
  const std::string empty = tmp_ / "d/empty";
  // Other parts log too (statting, following links); only the emptiness test's lines count.
  auto reading = [&](const fs::FileEntry& file, const FileStyleOptions& style) {
    auto log = e2e::visible(
        log::captured_log(log::Level::Trace, [&] { (void)paint(file, theme, style); }));
    return log.find("is_empty_directory") != std::string::npos ||
           log.find("Reading directory") != std::string::npos;
  };
  auto empty_dir = listed("empty");
  auto log = log::captured_log(log::Level::Trace, [&] { (void)paint(empty_dir, theme, icons); });
  EXPECT_NE(
      std::string::npos,
      e2e::visible(log).find(log::visible_record(log::Level::Trace, "kiv::fs::file",
                                                 "is_empty_directory: reading dir") +
                             log::visible_record(log::Level::Info, "kiv::fs::dir",
                                                 "Reading directory " + quote_os_str(empty)) +
                             log::visible_record(log::Level::Info, "kiv::fs::dir",
                                                 "Read directory success " + quote_os_str(empty))))
      << e2e::visible(log);
  EXPECT_TRUE(reading(listed("src"), icons));
  // A listed name, a directory with subdirectories and a link to a directory are not read.
  tmp_.mkdir("d/parent/child");
  for (const char* name : {"node_modules", "parent", "ls"})
    EXPECT_FALSE(reading(listed(name), icons)) << name;
  // Without icons nothing is read either.
  EXPECT_FALSE(reading(empty_dir, {}));
}

TEST_F(Painting, Hyperlinks) {
  const FileStyleOptions links{.embed_hyperlinks = options::EmbedHyperlinks::On};
  const auto theme = coloured();
  auto start = [](const fs::FileEntry& file) {
    return "\x1b]8;;file://" + host_name() + percent_encode_path(*file.absolute_path()) + "\x1b\\";
  };
  auto spaced = listed("a b.txt");
  ASSERT_NE(std::string::npos, start(spaced).find("/a%20b.txt\x1b\\"));
  EXPECT_BYTES(start(spaced) + "a b.txt\x1b]8;;\x1b\\", paint(spaced, theme, links));
  // The link's sequences take no columns: the cell is as wide as the name it shows.
  const fs::FileEntry examined = fs::examine(spaced, needs_of(links, {}));
  EXPECT_EQ(7u,
            cell_from_pieces(paint_name(name_painter_for(examined, links, theme, "h"))).width());
  auto src = listed("src");
  EXPECT_BYTES(start(src) + "\x1b[1;34msrc\x1b[0m\x1b]8;;\x1b\\", paint(src, theme, links));
  // Hyperlinks depend on their own option only.
  EXPECT_BYTES(start(src) + "src\x1b]8;;\x1b\\", paint(src, never(), links));
  // A broken link has no canonical path, so no hyperlink.
  EXPECT_BYTES("\x1b[31mbroken\x1b[0m", paint(listed("broken"), theme, links));
  // The link target is painted without a hyperlink.
  auto link = listed("l");
  EXPECT_BYTES(start(link) + "\x1b[36ml\x1b[0m\x1b]8;;\x1b\\ \x1b[1;90m->\x1b[0m plain.txt",
               paint(link, theme, links, {.link_target = true}));
}

TEST(MountDetails, ShownAfterTheNameEscaped) {
  const auto theme = coloured();
  auto root = fs::testing::entry_of("/");
  EXPECT_BYTES("\x1b[1;4;34m/\x1b[0m [/dev/root (ext4)]",
               paint(root, theme, {}, {.mount_details = true}));
  EXPECT_BYTES("\x1b[1;4;34m/\x1b[0m", paint(root, theme, {}, {}));

  // A mount source or type is outside text: a crafted one must not reach the terminal raw.
  e2e::TempDir tmp;
  tmp.mkdir("m");
  auto dir = fs::testing::entry_of(tmp / "m");
  const fs::MountEntry crafted{tmp / "m", "fuse\x07", "evil\x1b]2;title\x07"};
  NamePainter painter = name_painter_for(dir, {}, theme, {});
  painter.mount_entry = &crafted;
  painter.show_mount_details = true;
  EXPECT_BYTES("\x1b[36m" + tmp.path() +
                   "/\x1b[1;4;34mm\x1b[0m [evil\x1b[31m\\u{1b}\x1b[0m]2;title" +
                   "\x1b[31m\\u{7}\x1b[0m (fuse\x1b[31m\\u{7}\x1b[0m)]",
               text::styled_texts_to_string(paint_name(painter)));
  painter.show_mount_details = false;
  EXPECT_BYTES("\x1b[36m" + tmp.path() + "/\x1b[1;4;34mm\x1b[0m",
               text::styled_texts_to_string(paint_name(painter)));
}

}  // namespace
}  // namespace kiv::output
