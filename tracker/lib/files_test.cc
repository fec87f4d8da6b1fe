#include "lib/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "e2e/e2e.h"
#include "lib/text.h"
#include "pelto_e2e.h"

namespace pelto {
namespace {

using namespace std::chrono_literals;

mode_t Mode(const std::string& path) {
  struct stat st;
  ::lstat(path.c_str(), &st);
  return st.st_mode;
}

// All that `file` reads.
template <typename File>
std::string ReadAll(File& file) {
  std::string content;
  char piece[7];
  for (;;) {
    Result<size_t> n = file.Read(piece, sizeof piece);
    if (!n)
      return n.error().message;
    if (*n == 0)
      return content;
    content.append(piece, *n);
  }
}

std::string ReadFile(const std::string& path, size_t limit = kMaxStreamedFile) {
  Result<InputFile> file = InputFile::Open(path, limit);
  return file ? ReadAll(*file) : file.error().message;
}

// Replaces the content of the data file at `path`, as `track -o` does.
Result<void> Rewrite(const std::string& path, std::string_view content) {
  Result<DataFile> file = DataFile::Open(path, 100ms);
  if (!file)
    return file.error();
  Result<Replacement> replacement = file->Replace();
  if (!replacement)
    return replacement.error();
  if (Result<void> r = replacement->Write(content); !r)
    return r;
  return replacement->Commit();
}

TEST(Files, ReadsWhatAFileHoldsWithoutWaitingOrEnd) {
  e2e::TempDir dir;
  dir.write("data.json", "content");
  dir.mkfifo("fifo");
  EXPECT_EQ(ReadFile(dir / "data.json"), "content");
  EXPECT_EQ(ReadFile(dir / "fifo"), "");  // no writer: nothing to wait for
  EXPECT_EQ(ReadFile(dir / "absent"), "open " + dir / "absent" + ": No such file or directory");
  EXPECT_EQ(ReadFile(dir.path()), "read " + dir.path() + ": Is a directory");
  EXPECT_EQ(ReadFile("/dev/zero", 1 << 20),
            "read /dev/zero: more than 1 MiB, which no data file holds");
}

TEST(Files, ReplacingKeepsModeAndLeavesNothingBeside) {
  e2e::TempDir dir;
  dir.write("data.json", "old", 0640);
  ASSERT_TRUE(Rewrite(dir / "data.json", "new content").ok());
  EXPECT_EQ(dir.read("data.json"), "new content");
  EXPECT_EQ(Mode(dir / "data.json") & 07777, 0640u);
  EXPECT_EQ(pelto_test::Entries(dir.path()), std::vector<std::string>{"data.json"});

  // However long the name, the temporary file's is short.
  const std::string long_name = std::string(250, 'd') + ".json";
  dir.write(long_name, "old");
  ASSERT_TRUE(Rewrite(dir / long_name, "new").ok());
  EXPECT_EQ(dir.read(long_name), "new");
}

TEST(Files, AMissingFileIsMadeWithTheModeTheMaskAllows) {
  e2e::TempDir dir;
  mode_t old = ::umask(027);
  Result<void> r = Rewrite(dir / "fresh.json", "x");
  ::umask(old);
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(Mode(dir / "fresh.json") & 07777, 0640u);

  // Opened but never given content, it goes again.
  { ASSERT_TRUE(DataFile::Open(dir / "unused.json").ok()); }
  EXPECT_EQ(pelto_test::Entries(dir.path()), std::vector<std::string>{"fresh.json"});
}

TEST(Files, ASymbolicLinkIsWrittenThrough) {
  e2e::TempDir dir;
  dir.write("real/data.json", "old");
  dir.symlink("real/data.json", "link.json");
  ASSERT_TRUE(Rewrite(dir / "link.json", "new").ok());
  EXPECT_TRUE(S_ISLNK(Mode(dir / "link.json")));
  EXPECT_EQ(dir.read("real/data.json"), "new");
  EXPECT_EQ(pelto_test::Entries(dir / "real"), std::vector<std::string>{"data.json"});
}

TEST(Files, OnlyARegularFileCanBeTheDataFile) {
  e2e::TempDir dir;
  dir.mkfifo("fifo");
  dir.mkdir("dir");
  dir.symlink("/dev/null", "null.json");
  for (const std::string& path : {dir / "fifo", dir / "dir", dir / "null.json",
                                  std::string("/dev/full"), std::string("/dev/zero")}) {
    Result<DataFile> file = DataFile::Open(path);
    ASSERT_FALSE(file.ok()) << path;
    EXPECT_EQ(file.error().message, path + ": not a regular file, so it cannot be a data file");
  }
  EXPECT_EQ(DataFile::Open(dir / "no/such/data.json").error().message,
            "open " + dir / "no/such/data.json" + ": No such file or directory");
}

TEST(Files, AFailedReplacementLeavesTheOldFile) {
  e2e::TempDir dir;
  dir.write("data.json", "old");
  {
    Result<DataFile> file = DataFile::Open(dir / "data.json");
    ASSERT_TRUE(file.ok());
    Result<Replacement> replacement = file->Replace();
    ASSERT_TRUE(replacement.ok());
    ASSERT_TRUE(replacement->Write("half of the new").ok());
    ASSERT_TRUE(replacement->Restart().ok());
    ASSERT_TRUE(replacement->Write("new").ok());
    EXPECT_EQ(pelto_test::Entries(dir.path()).size(), 2u);
  }
  EXPECT_EQ(pelto_test::Entries(dir.path()), std::vector<std::string>{"data.json"});
  EXPECT_EQ(dir.read("data.json"), "old");
}

TEST(Files, TemporaryFilesOfKilledRunsAreRemoved) {
  e2e::TempDir dir;
  dir.write("data.json", "old");
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, ".pelto-%08x.", text::Fnv1a("data.json"));
  // A process that is gone for sure: a child that has been waited for.
  pid_t gone = ::fork();
  if (gone == 0)
    ::_exit(0);
  ASSERT_GT(gone, 0);
  ::waitpid(gone, nullptr, 0);
  const std::string stale = prefix + std::to_string(gone);
  const std::string live = std::string(prefix) + "1";  // init: a run elsewhere that is still going
  const std::string other = ".pelto-00000000.999999";
  for (const std::string& name : {stale, live, other})
    dir.write(name, "left behind");
  ASSERT_TRUE(Rewrite(dir / "data.json", "new").ok());
  EXPECT_EQ(pelto_test::Entries(dir.path()), (std::vector<std::string>{other, live, "data.json"}));
}

TEST(Files, ASecondRunWaitsForTheFirst) {
  e2e::TempDir dir;
  dir.write("data.json", "first");
  Result<DataFile> first = DataFile::Open(dir / "data.json");
  ASSERT_TRUE(first.ok());

  Result<DataFile> impatient = DataFile::Open(dir / "data.json", 50ms);
  ASSERT_FALSE(impatient.ok());
  EXPECT_EQ(
      impatient.error().message,
      dir / "data.json" + ": another run of pelto has held it for 1 s; not waiting any longer");

  // The second run gets the file once the first has replaced it and let go: the new one.
  std::promise<void> waiting;
  std::future<std::string> second = std::async(std::launch::async, [&] {
    waiting.set_value();
    Result<DataFile> file = DataFile::Open(dir / "data.json", 60s);
    return file ? ReadAll(*file) : file.error().message;
  });
  waiting.get_future().wait();
  {
    Result<Replacement> replacement = first->Replace();
    ASSERT_TRUE(replacement.ok());
    ASSERT_TRUE(replacement->Write("second").ok());
    ASSERT_TRUE(replacement->Commit().ok());
    DataFile released = std::move(*first);
  }
  EXPECT_EQ(second.get(), "second");
}

}  // namespace
}  // namespace pelto
