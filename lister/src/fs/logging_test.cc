// The log records of file records and directory reading, exactly as the sink writes them.
#include <string>

#include <gtest/gtest.h>

#include "e2e/e2e.h"
#include "fs/dir.h"
#include "fs/file.h"
#include "fs/path.h"
#include "fs/testing.h"
#include "text/logger.h"

namespace kiv::fs {
namespace {

using log::Level;
using testing::log_of;

// Builds the expected text with the logger's own formatter, so the tests pin down level, target,
// message and order rather than the layout of a record. Results are joined with + where several
// records are expected.
std::string line(Level level, std::string_view target, std::string_view message) {
  return log::format_record(level, target, message);
}

TEST(FsLog, EmptyPathHasNoLastComponent) {
  EXPECT_EQ(line(Level::Error, "kiv::fs::file", "Path \"\" has no last component"),
            log_of(Level::Error, [] { file_name_of_path(""); }));
  // The root path passes without an error record, unlike the empty path; at Level::Off even the
  // empty path leaves nothing.
  EXPECT_EQ("", log_of(Level::Error, [] { file_name_of_path("/"); }));
  EXPECT_EQ("", log_of(Level::Off, [] { file_name_of_path(""); }));
}

// A file without attributes and without a security label logs nothing at all.
TEST(FsLog, MakingARecord) {
  e2e::TempDir dir;
  // The name holds a real tab byte, while the expected record shows it as a backslash and a "t"
  // inside the quotes.
  dir.write("plain\tfile");
  const std::string path = dir / "plain\tfile";
  // The same call runs under two levels: nothing at Info, and at Trace the one Debug record alone,
  // which proves that no attribute or label message joins it.
  const auto make = [&] { (void)make_file_entry(path, nullptr, false); };
  EXPECT_EQ("", log_of(Level::Info, make));
  EXPECT_EQ(
      line(Level::Debug, "kiv::fs::file", "Statting file \"" + dir.path() + "/plain\\tfile\""),
      log_of(Level::Trace, make));
}

TEST(FsLog, FollowingABrokenLink) {
  e2e::TempDir dir;
  // The target does not exist, so following it fails with ENOENT (2), and its quote mark checks
  // the escaping. The expected block has the same shape as IoError::dump.
  dir.symlink("miss\"ing", "broken");
  // Made outside log_of, so that only the records of follow_link itself are captured.
  const FileEntry link = testing::entry_of(dir / "broken");
  EXPECT_EQ(line(Level::Error, "kiv::fs::file",
                 "Error following link \"miss\\\"ing\": Os {\n"
                 "    code: 2,\n"
                 "    kind: NotFound,\n"
                 "    message: \"No such file or directory\",\n"
                 "}"),
            log_of(Level::Error, [&] { link.follow_link(); }));
  // A second call on the same entry logs the error again, now preceded by the Debug record of
  // reading the link.
  EXPECT_EQ(line(Level::Debug, "kiv::fs::file", "Reading link \"" + dir.path() + "/broken\"") +
                line(Level::Error, "kiv::fs::file",
                     "Error following link \"miss\\\"ing\": Os {\n"
                     "    code: 2,\n"
                     "    kind: NotFound,\n"
                     "    message: \"No such file or directory\",\n"
                     "}"),
            log_of(Level::Debug, [&] { link.follow_link(); }));
}

TEST(FsLog, ReadingADirectory) {
  e2e::TempDir dir;
  // "d/f" serves twice: as the content of d, and as a path that cannot be opened as a directory.
  dir.build({"d/", "d/f"});
  const std::string d = dir / "d";
  EXPECT_EQ(line(Level::Info, "kiv::fs::dir", "Reading directory \"" + d + "\"") +
                line(Level::Info, "kiv::fs::dir", "Read directory success \"" + d + "\""),
            log_of(Level::Info, [&] { (void)read_dir_entries(d); }));
  // Failing to open logs nothing here: the caller reports it.
  EXPECT_EQ(line(Level::Info, "kiv::fs::dir", "Reading directory \"" + d + "/f\""),
            log_of(Level::Info, [&] { (void)read_dir_entries(d + "/f"); }));
  const FileEntry entry = testing::entry_of(d);
  EXPECT_EQ(line(Level::Trace, "kiv::fs::file", "to_dir: reading dir") +
                line(Level::Info, "kiv::fs::dir", "Reading directory \"" + d + "\"") +
                line(Level::Info, "kiv::fs::dir", "Read directory success \"" + d + "\""),
            log_of(Level::Trace, [&] { (void)entry.to_dir(); }));
}

TEST(FsLog, DotEntriesAreStattedToo) {
  e2e::TempDir dir;
  dir.mkdir("d");
  auto listing = read_dir_entries(dir / "d").value();
  // The loop body is empty because only the records made while stepping matter. The directory has
  // no files, so just the two dot entries appear.
  const std::string walked = log_of(Level::Debug, [&] {
    DirFileIter iter(listing, {.start = DirPhase::Dot, .show_dotfiles = true});
    while (iter.next()) {
    }
  });
  // The "." entry is logged under the path of d itself, the ".." entry as "d/..". The / operator
  // binds tighter than +, so each path is joined before the quotes are added.
  EXPECT_EQ(line(Level::Debug, "kiv::fs::file", "Statting file \"" + dir / "d" + "\"") +
                line(Level::Debug, "kiv::fs::file", "Statting file \"" + dir / "d/.." + "\""),
            walked);
}

TEST(FsLog, AttributesThatCannotBeRead) {
  e2e::TempDir dir;
  // The byte 0xFF never occurs in UTF-8, so the message must show U+FFFD in its place, the bytes
  // EF BF BD.
  const std::string missing = dir / "gone\xff";
  EXPECT_EQ(line(Level::Error, "kiv::fs::file",
                 "Error looking up extended attributes for " + dir.path() +
                     "/gone\xef\xbf\xbd: No such file or directory (os error 2)"),
            log_of(Level::Error, [&] { read_extended_attributes(missing); }));
}

}  // namespace
}  // namespace kiv::fs
