// The details and tree renderer on fixture trees: the tree's glyphs and the `last` rule,
// attribute and error rows, the header, the depth limit, links to directories, and the same
// output whatever the number of workers.
#include "output/details.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/e2e.h"
#include "fs/testing.h"
#include "output/testing.h"
#include "text/sgr.h"
#include "text/testing.h"

namespace kiv::output {
namespace {

// The environment of the tables: the POSIX locale's separators (no grouping), no users or
// groups known.
const ListingEnvironment& test_environment() {
  static const ListingEnvironment environment(
      NumberSeparators{".", ""},
      UserDatabase{[](std::uint32_t) { return std::optional<UserRecord>(); },
                   [](std::uint32_t) { return std::optional<GroupRecord>(); },
                   [] { return std::uint32_t{0}; }});
  return environment;
}

// What one rendering is given; the defaults are the tree without a table, sorted by name.
struct Rendering {
  options::DetailsOptions details;
  fs::SortSettings sort;
  fs::ChildFilter children;
  fs::DirWalkSettings walk;
  std::optional<options::RecurseOptions> recursion = options::RecurseOptions{.tree = true};
  options::FileStyleOptions style;
  theme::Theme theme;
  fs::ExamineNeeds needs;
  WorkerPool* pool = &fs::testing::test_pool();
};

DetailsRenderer renderer_for(Rendering& setup) {
  setup.needs.extended_attributes =
      setup.details.table || setup.details.xattr || setup.details.secattr;
  return DetailsRenderer{.recursion = setup.recursion,
                         .theme = &setup.theme,
                         .file_style = &setup.style,
                         .options = &setup.details,
                         .environment = &test_environment(),
                         .sort = setup.sort,
                         .children = &setup.children,
                         .tree_walk = setup.walk,
                         .needs = setup.needs,
                         .pool = *setup.pool};
}

// The entries of `dir` as the top list, read by the renderer as a directory's are.
std::string render_directory(Rendering& setup, const std::string& dir) {
  DetailsRenderer renderer = renderer_for(setup);
  renderer.directory = fs::read_dir_entries(dir).value();
  renderer.read_directory = setup.walk;
  std::string out;
  text::StringSink sink(out);
  EXPECT_FALSE(render_details(std::move(renderer), sink));
  return out;
}

// `files` (examined records) as the top list.
std::string render_files(Rendering& setup, std::vector<fs::FileEntry> files) {
  DetailsRenderer renderer = renderer_for(setup);
  for (fs::FileEntry& file : files)
    renderer.files.push_back(fs::examine(std::move(file), setup.needs));
  std::string out;
  text::StringSink sink(out);
  EXPECT_FALSE(render_details(std::move(renderer), sink));
  return out;
}

options::TableOptions permissions_and_size() {
  options::TableOptions table;
  table.size_format = options::SizeFormat::JustBytes;
  table.columns.time_types = {false, false, false, false};
  table.columns.user = false;
  return table;
}

TEST(RenderDetails, TheTreeDrawsEachLevelUnderItsDirectory) {
  e2e::TempDir dir;
  dir.build({"lib/", "lib/util/", "lib/util/str.c", "lib/x.c", "main.c"});
  Rendering setup;
  EXPECT_EQ(
      "lib\n"
      "├── util\n"
      "│  └── str.c\n"
      "└── x.c\n"
      "main.c\n",
      render_directory(setup, dir.path()));
  setup.recursion->max_depth = 1;
  EXPECT_EQ("lib\n├── util\n└── x.c\nmain.c\n", render_directory(setup, dir.path()));
  // Without recursion nothing is opened.
  setup.recursion.reset();
  EXPECT_EQ("lib\nmain.c\n", render_directory(setup, dir.path()));
}

TEST(RenderDetails, ALinkToADirectoryIsNeverOpenedButSortsAmongThem) {
  e2e::TempDir dir;
  dir.build({"a-file", "b/", "b/inner", "c-link->b"});
  Rendering setup;
  setup.sort.list_dirs_first = true;
  EXPECT_EQ("b\n└── inner\nc-link -> b\na-file\n", render_directory(setup, dir.path()));
}

TEST(RenderDetails, TheFilterThinsOutEveryLevel) {
  e2e::TempDir dir;
  dir.build({".hidden/", ".hidden/x", "d/", "d/.dot", "d/keep", "d/skip.tmp", "d/sub/"});
  Rendering setup;
  setup.children.ignore_patterns.push_back(text::Glob::compile("*.tmp").value());
  EXPECT_EQ("d\n├── keep\n└── sub\n", render_directory(setup, dir.path()));
  setup.walk.show_dotfiles = true;
  EXPECT_EQ(".hidden\n└── x\nd\n├── .dot\n├── keep\n└── sub\n",
            render_directory(setup, dir.path()));
  setup.children.only_dirs = true;
  EXPECT_EQ(".hidden\nd\n└── sub\n", render_directory(setup, dir.path()));
}

// A file's attribute rows and error rows sit below it; they close its level only when it
// shows no children, and then the very last of them does.
TEST(RenderDetails, AttributeAndErrorRowsAndWhichOfThemIsLast) {
  e2e::TempDir dir;
  dir.build({"full/", "full/inner", "gone/", "plain"});
  for (const char* name : {"full", "gone", "plain"}) {
    fs::testing::set_attribute(dir / name, "user.a", "1");
    fs::testing::set_attribute(dir / name, "user.b", "2");
  }
  Rendering setup;
  setup.details.xattr = true;
  std::vector<fs::FileEntry> files;
  for (const char* name : {"full", "gone", "plain"})
    files.push_back(fs::examine(fs::testing::entry_of(dir / name), {.extended_attributes = true}));
  // The directory goes after it was examined: opening it fails.
  ASSERT_EQ(0, ::rmdir((dir / "gone").c_str()));
  const std::string out = render_files(setup, std::move(files));
  const std::string at = dir.path() + "/";
  EXPECT_EQ(at + "full\n" + "├── user.a=\"1\"\n" + "├── user.b=\"2\"\n" + "└── inner\n" + at +
                "gone\n" + "├── user.a=\"1\"\n" + "├── user.b=\"2\"\n" +
                "└── <No such file or directory (os error 2)>\n" + at + "plain\n" +
                "├── user.a=\"1\"\n" + "└── user.b=\"2\"\n",
            testing::without_sgr(out));
}

TEST(RenderDetails, EntriesThatCannotBeExaminedBecomeErrorRowsWithTheirPaths) {
  e2e::TempDir dir;
  dir.build({"a", "b", "c"});
  Rendering setup;
  DetailsRenderer renderer = renderer_for(setup);
  renderer.directory = fs::read_dir_entries(dir.path()).value();
  renderer.read_directory = setup.walk;
  ASSERT_EQ(0, ::unlink((dir / "b").c_str()));
  PreparedDetails prepared = prepare_details(std::move(renderer));
  ASSERT_EQ(1u, prepared.entry_errors.size());
  EXPECT_EQ(dir / "b", prepared.entry_errors[0].path);
  std::string out;
  text::StringSink sink(out);
  EXPECT_FALSE(prepared.write(sink));
  EXPECT_EQ("a\nc\n", out);

  // In a tree directory they join its error rows, with the path.
  const theme::Theme theme;
  EXPECT_EQ(
      "<" + dir / "b" + ": No such file or directory (os error 2)>",
      testing::without_sgr(std::string(
          error_row(theme, fs::IoError::from_errno(ENOENT), 1, true, dir / "b").name_bytes())));
}

// Anyone may set an attribute or name a file: their control characters never reach the
// terminal as they are.
TEST(RenderDetails, AttributeAndErrorTextsAreEscaped) {
  const theme::Theme theme = testing::distinct_theme();
  const DetailsRow attribute =
      attribute_row(theme, {"user.x\x07", "evil\x1b]0;title\x07 \x1b[31m"}, 1, false);
  EXPECT_EQ("user.x\\u{7}=\"evil\\u{1b}]0;title\\u{7} \\u{1b}[31m\"",
            testing::without_sgr(std::string(attribute.name_bytes())));
  // Each escape is in the control-character style, the rest in the attribute style.
  const text::TextStyle xa = theme.styles.xa;
  const text::TextStyle cc = theme.styles.cc;
  const std::vector<text::StyledText> pieces = {{xa, "user.x"},  {cc, "\\u{7}"},   {xa, "=\"evil"},
                                                {cc, "\\u{1b}"}, {xa, "]0;title"}, {cc, "\\u{7}"},
                                                {xa, " "},       {cc, "\\u{1b}"},  {xa, "[31m\""}};
  EXPECT_EQ(text::styled_texts_to_string(pieces), attribute.name_bytes());
  EXPECT_EQ(styled_width(pieces), attribute.name_width());

  const DetailsRow error = error_row(theme, fs::IoError::from_errno(EACCES), 2, true,
                                     std::string_view("d/\x1b[2Jname\xff"));
  EXPECT_EQ("<d/\\u{1b}[2Jname\xef\xbf\xbd: Permission denied (os error 13)>",
            testing::without_sgr(std::string(error.name_bytes())));
}

TEST(RenderDetails, TheHeaderRowAndAnEmptyList) {
  e2e::TempDir dir;
  dir.write("f", std::string(12345, 'x'));
  dir.mkdir("empty");
  Rendering setup;
  setup.details.table = permissions_and_size();
  setup.details.header = true;
  setup.recursion.reset();
  EXPECT_EQ("Permissions Size Name\n",
            testing::without_sgr(render_directory(setup, dir / "empty")));
  EXPECT_EQ(
      "Permissions  Size Name\n"
      "drwxr-xr-x      - empty\n"
      ".rw-r--r--  12345 f\n",
      testing::without_sgr(render_directory(setup, dir.path())));
  setup.details.header = false;
  EXPECT_EQ("", render_directory(setup, dir / "empty"));
  // Without a table the header has nothing to name.
  setup.details.table.reset();
  setup.details.header = true;
  EXPECT_EQ("", render_directory(setup, dir / "empty"));
}

// A tree under a table: the rows without cells start where the names start, and the glyphs
// come after the cells.
TEST(RenderDetails, TheTreeUnderATable) {
  e2e::TempDir dir;
  dir.mkdir("d");
  dir.write("d/f", std::string(123, 'x'));
  fs::testing::set_attribute(dir / "d/f", "user.a", "1");
  Rendering setup;
  setup.details.table = permissions_and_size();
  setup.details.xattr = true;
  EXPECT_EQ(
      "drwxr-xr-x    - d\n"
      ".rw-r--r--@ 123 └── f\n"
      "                   └── user.a=\"1\"\n",
      testing::without_sgr(render_directory(setup, dir.path())));
}

// The rows are made on the workers, in whatever order they finish; what is written never
// depends on how many there are.
TEST(RenderDetails, TheSameOutputWithAnyNumberOfWorkers) {
  e2e::TempDir dir;
  std::vector<std::string_view> entries;
  std::vector<std::string> names;
  for (int d = 0; d < 4; ++d) {
    names.push_back("dir" + std::to_string(d) + "/");
    for (int f = 0; f < 150; ++f)
      names.push_back("dir" + std::to_string(d) + "/file" + std::to_string(f * 7 % 150) + "=" +
                      std::string(static_cast<std::size_t>(f % 10), 'x'));
    names.push_back("dir" + std::to_string(d) + "/link->file3");
  }
  for (const std::string& name : names)
    entries.push_back(name);
  dir.build(entries);
  fs::testing::set_attribute(dir / "dir1/file9", "user.note", "n");
  fs::testing::set_attribute(dir / "dir2", "user.note", "m");

  Rendering setup;
  setup.details.table = permissions_and_size();
  setup.details.table->columns.links = true;
  setup.details.header = true;
  setup.details.xattr = true;
  setup.sort.sort_field.kind = fs::SortKey::Size;
  setup.sort.reverse = true;
  setup.theme = testing::distinct_theme();
  const std::string alone = render_directory(setup, dir.path());
  EXPECT_NE(std::string::npos, testing::without_sgr(alone).find("user.note=\"n\""));
  for (const unsigned threads : {0u, 1u, 3u, 15u}) {
    WorkerPool pool(threads);
    setup.pool = &pool;
    EXPECT_EQ(alone, render_directory(setup, dir.path())) << threads << " workers";
  }
}

// A long list is rendered by the workers in chunks, several groups of them here, the last
// chunk short, in a tree as outside one: the lines come out as one thread renders them one
// by one, the tree's glyphs carried across the chunks' edges.
TEST(RenderDetails, AListRenderedInChunksReadsAsOneRenderedLineByLine) {
  e2e::TempDir dir;
  std::vector<std::string> names;
  for (int f = 0; f < 17'500; ++f)
    names.push_back("f" + std::to_string(f * 7919 % 17'500) + "=" +
                    std::string(static_cast<std::size_t>(f % 13 == 0 ? f % 200 : f % 5), 'x'));
  for (int t = 0; t < 12; ++t) {
    const std::string top = "t" + std::to_string(t) + "/";
    for (int f = 0; f < 150; ++f)
      names.push_back(top + "g" + std::to_string(f));
    for (int f = 0; f < 70; ++f)
      names.push_back(top + "s/h" + std::to_string(f));
  }
  dir.build(std::vector<std::string_view>(names.begin(), names.end()));
  for (const bool tree : {false, true}) {
    Rendering setup;
    setup.details.table = permissions_and_size();
    if (!tree)
      setup.recursion.reset();
    setup.theme = testing::distinct_theme();
    WorkerPool none(0u);
    setup.pool = &none;
    DetailsRenderer renderer = renderer_for(setup);
    renderer.directory = fs::read_dir_entries(dir.path()).value();
    renderer.read_directory = setup.walk;
    PreparedDetails prepared = prepare_details(std::move(renderer));
    prepared.pool = nullptr;
    std::string by_line;
    text::StringSink sink(by_line);
    ASSERT_FALSE(prepared.write(sink));
    const std::size_t lines = tree ? 17'512 + 12 * (150 + 1 + 70) : 17'512;
    ASSERT_EQ(lines, static_cast<std::size_t>(std::count(by_line.begin(), by_line.end(), '\n')));
    for (const unsigned threads : {0u, 1u, 4u, 15u}) {
      WorkerPool pool(threads);
      setup.pool = &pool;
      EXPECT_EQ(by_line, render_directory(setup, dir.path()))
          << threads << " workers, tree " << tree;
      // A write that fails ends the list: nothing after it is written, nor tried.
      DetailsRenderer failing = renderer_for(setup);
      failing.directory = fs::read_dir_entries(dir.path()).value();
      failing.read_directory = setup.walk;
      text::FailingSink sink;
      sink.fail_from = 2;
      EXPECT_EQ(std::make_error_code(std::errc::no_space_on_device),
                prepare_details(std::move(failing)).write(sink))
          << threads << " workers, tree " << tree;
      EXPECT_EQ(3u, sink.writes) << threads << " workers, tree " << tree;
      EXPECT_EQ(by_line.substr(0, sink.out.size()), sink.out);
      EXPECT_LT(0u, sink.out.size());
    }
  }
}

// A tree without a table is written while it is walked, several groups of rows before the
// walk ends, the glyphs carried across them: the whole reads as the tree rendered at once.
// A write that fails stops the walk, and the listing ends with that error.
TEST(RenderDetails, ATreeWithoutATableIsWrittenWhileItIsWalked) {
  e2e::TempDir dir;
  std::vector<std::string> names;
  for (int t = 0; t < 16; ++t) {
    const std::string top = "t" + std::to_string(t) + "/";
    for (int f = 0; f < 400; ++f)
      names.push_back(top + "g" + std::to_string(f * 37 % 400));
    for (int f = 0; f < 300; ++f)
      names.push_back(top + "s/h" + std::to_string(f));
  }
  dir.build(std::vector<std::string_view>(names.begin(), names.end()));
  Rendering setup;
  setup.theme = testing::distinct_theme();
  WorkerPool none(0u);
  setup.pool = &none;
  const auto prepared_for = [&](text::TextSink* stream) {
    DetailsRenderer renderer = renderer_for(setup);
    renderer.directory = fs::read_dir_entries(dir.path()).value();
    renderer.read_directory = setup.walk;
    renderer.stream = stream;
    return prepare_details(std::move(renderer));
  };
  std::string whole;
  text::StringSink whole_sink(whole);
  ASSERT_FALSE(prepared_for(nullptr).write(whole_sink));
  ASSERT_EQ(16u * (1 + 400 + 1 + 300),
            static_cast<std::size_t>(std::count(whole.begin(), whole.end(), '\n')));
  for (const unsigned threads : {0u, 1u, 4u}) {
    WorkerPool pool(threads);
    setup.pool = &pool;
    text::FailingSink sink;
    PreparedDetails prepared = prepared_for(&sink);
    const std::size_t streamed = sink.out.size();
    EXPECT_LE(whole.size() / 2, streamed) << threads << " workers";
    EXPECT_GT(whole.size(), streamed) << threads << " workers";
    EXPECT_EQ('\n', sink.out.back());
    ASSERT_FALSE(prepared.write(sink));
    EXPECT_EQ(whole, sink.out) << threads << " workers";

    text::FailingSink failing;
    failing.fail_from = 0;
    PreparedDetails stopped = prepared_for(&failing);
    EXPECT_EQ(std::errc::no_space_on_device, stopped.write(failing));
    EXPECT_EQ(1u, failing.writes) << threads << " workers";
    EXPECT_EQ("", failing.out);
  }
}

}  // namespace
}  // namespace kiv::output
