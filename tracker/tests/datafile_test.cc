// `pelto track -o` and `pelto show` on real data files.
#include <grp.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "pelto_e2e.h"

namespace pelto_test {
namespace {

// A desktop of two windows, one of them active and visible.
void AddTwoWindows(FakeTools& tools) {
  // IDs are hexadecimal here and decimal in the answers below: pelto reads 0x10 as 16 and then
  // asks xwininfo about 16, so both spellings have to change together. The second title carries <,
  // > and & to bring the JSON escaping of all three into the stored text.
  tools.Answer("wmctrl -l", "0x10 0 h first - Editor\n0x11 1 h <second> & more\n");
  tools.Answer("xwininfo -id 16 -stats", Xwininfo(0, 0, 10, 10));
  // Same place and size as window 16, but on desktop 1, so the desktop alone keeps this window out
  // of the visible list.
  tools.Answer("xwininfo -id 17 -stats", Xwininfo(0, 0, 10, 10));
  tools.Answer("xdotool getactivewindow", "16\n");
}

const std::string kSnapshot =
    R"({"Time":"TIME Z","Windows":[{"ID":16,"Desktop":0,"Name":"first - Editor"},)"
    R"({"ID":17,"Desktop":1,"Name":"\u003csecond\u003e \u0026 more"}],"Active":16,)"
    R"("Visible":[16]})";

TEST(DataFile, TrackAppendsOneSnapshotPerRun) {
  FakeTools tools;
  AddTwoWindows(tools);
  e2e::TempDir dir;
  const std::string file = dir / "data.json";
  EXPECT_TRUE(e2e::Matches(Pelto({"track", "-o", file}, tools.Env()), {}));
  // No file exists before this run, so track has to create it, wrapping object included. The whole
  // file is one line that ends in a line break.
  EXPECT_EQ(Masked(dir.read("data.json")), R"({"Snapshots":[)" + kSnapshot + "]}\n");
  // The second run uses the long spelling of the option and has to read back what the first one
  // wrote; starting afresh would leave one snapshot instead of two.
  EXPECT_TRUE(e2e::Matches(Pelto({"track", "--out", file}, tools.Env()), {}));
  std::string two = dir.read("data.json");
  EXPECT_EQ(Masked(two), R"({"Snapshots":[)" + kSnapshot + "," + kSnapshot + "]}\n");
  EXPECT_LE(two.substr(22, 20), two.substr(two.rfind("\"Time\":\"") + 8, 20));  // oldest first
  // The directory listing shows that a finished run leaves nothing beside the data file, such as a
  // temporary file.
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"data.json"});
}

TEST(DataFile, TrackRewritesWhatItReadInTheExactForm) {
  FakeTools tools;
  AddTwoWindows(tools);
  e2e::TempDir dir;
  // This input is valid JSON that pelto would not write itself: keys in other letter cases,
  // unknown members, free white space, missing members and a repeated ID. The mode is set to 0600
  // so that the check at the end can tell a kept mode from a default one.
  dir.write("data.json",
            "\n{ \"snapshots\" : [ {\"time\":\"2024-05-06T07:08:09.123+02:00\", \"windows\":[],"
            "\"ACTIVE\":5, \"extra\": {\"x\": [1]}},\n{\"Visible\":[1,1]} ],\n\"Other\":true }\n\n",
            0600);
  EXPECT_TRUE(e2e::Matches(Pelto({"track", "-o", dir / "data.json"}, tools.Env()), {}));
  // Keys match in any case and come out in the standard spelling, while "extra" and "Other" are
  // dropped. A missing list becomes null but an empty one stays [], a missing Active becomes 0,
  // and a missing Time is still written as a valid UTC time. The repeated ID in [1,1] is kept, so
  // Visible is not treated as a set.
  EXPECT_EQ(Masked(dir.read("data.json")),
            R"({"Snapshots":[{"Time":"TIME +02:00","Windows":[],"Active":5,"Visible":null},)"
            R"({"Time":"TIME Z","Windows":null,"Active":0,"Visible":[1,1]},)" +
                kSnapshot + "]}\n");
  // Masked hides the digits of the time, so the raw text is checked too: the fraction .123 and the
  // offset +02:00 must survive the rewrite without being converted to UTC.
  EXPECT_TRUE(dir.read("data.json")
                  .starts_with(R"({"Snapshots":[{"Time":"2024-05-06T07:08:09.123+02:00")"));
  struct stat st;
  ::stat((dir / "data.json").c_str(), &st);
  // Masking with 07777 drops the file type and keeps the permission bits with setuid, setgid and
  // sticky, so an extra bit would fail the test as well.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(DataFile, AFileThatCannotBeReadIsLeftAsItWas) {
  // Offsets count bytes from 0. {"Snapshots":[]} takes bytes 0 to 15, so text right behind it is
  // reported at 16, and after a line break at 17. In the nesting case the first bracket is at
  // offset 9 and the outer object is already one level, so 999 brackets reach level 1000 and the
  // next one, at offset 1008, is refused, even though the member "Other" would be ignored.
  struct Case {
    std::string content, message;
  } cases[] = {
      {"{\"Snapshots\":[]}\nmy notes\n", "json: at offset 17: more follows the JSON value"},
      {"{\"Snapshots\":[]}{\"Snapshots\":[]}", "json: at offset 16: more follows the JSON value"},
      {"{\"Snapshots\":[{\"Active\":\"x\"}]}",
       "json: at offset 24: Snapshots[0].Active: want an integer, got a string"},
      {"{\"Snapshots\":[{\"Time\":\"10:00\"}]}",
       "json: at offset 22: Snapshots[0].Time: cannot read time \"10:00\": want RFC 3339 text"},
      {"{\"Snapshots\":[",
       "json: at offset 14: Snapshots[0]: want a value, got the end of the input"},
      // Small files made to stop the reader: each gets its error, with no crash.
      {R"({"Snapshots":[{"Windows":[{"ID":1e400,"Desktop":0,"Name":"x"}]}]})",
       "json: at offset 32: Snapshots[0].Windows[0].ID: want an integer, got the number 1e400"},
      {"{\"Other\":" + std::string(100000, '['),
       "json: at offset 1008: nesting deeper than 1000 levels"},
  };
  // Each case gets its own directory and fake tools, so a file changed or left behind in one round
  // cannot affect the next.
  for (const Case& c : cases) {
    FakeTools tools;
    AddTwoWindows(tools);
    e2e::TempDir dir;
    dir.write("data.json", c.content);
    e2e::Result r = Pelto({"track", "-o", dir / "data.json"}, tools.Env());
    r.err = Masked(r.err);
    EXPECT_TRUE(e2e::Matches(r, {.err = Twice(c.message), .status = 1})) << c.content;
    // The comparison is with the raw bytes, not the masked text: a failed read must not even
    // reformat the file.
    EXPECT_EQ(dir.read("data.json"), c.content);
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"data.json"});
  }
}

TEST(DataFile, AnEmptyFileHoldsNoSnapshotsYet) {
  // Both a file of no bytes and one with only white space count as an empty list for track. For
  // show, an empty file is an error, as ShowRefusesWhatIsNotOneValue checks, so the two commands
  // must not share one answer to empty input.
  for (const char* content : {"", " \n"}) {
    FakeTools tools;
    AddTwoWindows(tools);
    e2e::TempDir dir;
    dir.write("data.json", content, 0600);
    EXPECT_TRUE(e2e::Matches(Pelto({"track", "-o", dir / "data.json"}, tools.Env()), {}));
    EXPECT_EQ(Masked(dir.read("data.json")), R"({"Snapshots":[)" + kSnapshot + "]}\n");
  }
}

// Ten runs started together: each waits for the one before it, and each snapshot is kept.
TEST(DataFile, RunsStartedTogetherEachAddTheirSnapshot) {
  FakeTools tools;
  AddTwoWindows(tools);
  e2e::TempDir dir;
  const std::string file = dir / "data.json";
  // Inside the script $0 is the pelto binary and $1 the data file. Every run goes into the
  // background and its process ID is kept, since a plain wait would hide the exit statuses;
  // waiting for each ID in turn prints "failed" for a run that ends badly, and that output makes
  // the match below fail.
  e2e::Result r = e2e::run({.program = "/bin/bash",
                            .args = {"-c",
                                     "for i in 1 2 3 4 5 6 7 8 9 10; do \"$0\" track -o \"$1\" & "
                                     "pids+=($!); done; for p in \"${pids[@]}\"; do wait $p || "
                                     "echo failed; done",
                                     PELTO_BINARY, file},
                            .env = tools.Env()});
  EXPECT_TRUE(e2e::Matches(r, {}));
  std::string stored = R"({"Snapshots":[)";
  // Masking makes all ten snapshots equal, so the order in which the runs got their turn does not
  // matter. A run that read the file before another had stored its result would drop a snapshot
  // and make the text shorter.
  for (int i = 0; i < 10; ++i)
    stored += (i ? "," : "") + kSnapshot;
  EXPECT_EQ(Masked(dir.read("data.json")), stored + "]}\n");
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"data.json"});
}

TEST(DataFile, ATrackerErrorTouchesNoFile) {
  FakeTools tools;
  // The last argument is the exit status: wmctrl fails, so no snapshot can be completed.
  tools.Answer("wmctrl -l", "", 1);
  e2e::TempDir dir;
  dir.write("old.json", "{\"Snapshots\":[]}\n");
  // One name exists and the other does not: the failure must neither rewrite the first nor create
  // the second, not even as an empty file.
  for (const char* name : {"old.json", "new.json"}) {
    e2e::Result r = Pelto({"track", "-o", dir / name}, tools.Env());
    EXPECT_EQ(r.status, 1);
  }
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"old.json"});
  EXPECT_EQ(dir.read("old.json"), "{\"Snapshots\":[]}\n");
}

TEST(DataFile, AnInterruptedWriteLeavesTheOldFileWhole) {
  FakeTools tools;
  AddTwoWindows(tools);
  e2e::TempDir dir;
  std::string old = "{\"Snapshots\":[";
  // A hundred entries of 72 or 73 bytes, with commas and the wrapper, make about 7,400 bytes. The
  // rewritten file is larger still, so a limit of 4096 bytes stops the writing partway.
  for (int i = 0; i < 100; ++i)
    old += std::string(i ? "," : "") +
           R"({"Time":"2024-01-01T00:00:00Z","Windows":null,"Active":)" + std::to_string(i) +
           R"(,"Visible":null})";
  old += "]}\n";
  dir.write("data.json", old);
  std::vector<std::string> env = tools.Env();
  // If the old file were small enough to fit under the limit, the runs below could succeed and the
  // test would prove nothing about interrupted writes.
  ASSERT_GT(old.size(), 4096u);
  // Writing more than 4 KiB is refused by the file-size limit: first with SIGXFSZ ending the
  // process mid-write, then with the signal ignored so that the write itself fails.
  e2e::Result killed =
      e2e::run({.program = "/usr/bin/prlimit",
                .args = {"--fsize=4096", PELTO_BINARY, "track", "-o", dir / "data.json"},
                .env = env});
  EXPECT_EQ(killed.signal, SIGXFSZ);
  // The old bytes are all there although the process died while writing, which holds only if the
  // new text goes into another file and takes the name once it is complete.
  EXPECT_EQ(dir.read("data.json"), old);

  // In bash ulimit -f counts units of 1024 bytes, so 4 is the same 4096 as before. An ignored
  // signal stays ignored across exec, so pelto's write returns an error instead of ending the
  // process, and exec makes the status that is checked pelto's own.
  e2e::Result refused =
      e2e::run({.program = "/bin/bash",
                .args = {"-c", "trap '' XFSZ; ulimit -f 4; exec \"$0\" track -o \"$1\"",
                         PELTO_BINARY, dir / "data.json"},
                .env = env});
  refused.err = Masked(refused.err);
  EXPECT_TRUE(e2e::Matches(
      refused, {.err = Twice("write " + dir / "data.json" + ": File too large"), .status = 1}));
  EXPECT_EQ(dir.read("data.json"), old);
  std::vector<std::string> left = Entries(dir.path());
  // The data file must be there exactly once; whatever else is found is counted below without its
  // name, so the test does not depend on how temporary files are called.
  EXPECT_EQ(std::count(left.begin(), left.end(), "data.json"), 1);
  // The killed run could not clean up; the refused one did, so at most that one remains.
  EXPECT_LE(left.size(), 2u);
}

TEST(DataFile, FileErrorsNameThePath) {
  FakeTools tools;
  AddTwoWindows(tools);
  e2e::TempDir dir;
  // Mode 0555 lets other users enter and read this directory but not create files in it. The file
  // inside is writable for everyone, so opening it succeeds and the run fails only at the next
  // step, creating a file beside it.
  dir.mkdir("locked", 0555);
  dir.write("locked/data.json", "{\"Snapshots\":null}\n", 0666);
  dir.write("read-only.json", "{\"Snapshots\":null}\n", 0444);
  // For track a missing file is no error, since it would be created, so its "No such file" case
  // needs a missing directory. For show the missing file itself is enough.
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"track", "-o", dir / "no/such/dir/data.json"},
       "open " + dir / "no/such/dir/data.json" + ": No such file or directory"},
      {{"track", "-o", dir / "locked/data.json"},
       "create a file beside " + dir / "locked/data.json" + ": Permission denied"},
      // The directory would let it be replaced, but its owner made it read-only.
      {{"track", "-o", dir / "read-only.json"},
       "open " + dir / "read-only.json" + ": Permission denied"},
      {{"show", "-i", dir / "absent.json"},
       "open " + dir / "absent.json" + ": No such file or directory"},
      {{"show", "-i", dir.path()}, "read " + dir.path() + ": Is a directory"},
  };
  dir.chmod("", 0777);  // nobody may make files beside read-only.json
  for (const Case& c : cases) {
    e2e::Command command{.program = PELTO_BINARY, .args = c.args, .env = tools.Env()};
    // The commands run as nobody because root passes the permission checks these cases depend on.
    command.user = e2e::User::nobody();
    e2e::Result r = e2e::run(command);
    r.err = Masked(r.err);
    // In each case args[2] is the path, which tells the cases apart when one fails.
    EXPECT_TRUE(e2e::Matches(r, {.err = Twice(c.message), .status = 1})) << c.args[2];
  }
  dir.chmod("", 0755);
  EXPECT_EQ(dir.read("locked/data.json"), "{\"Snapshots\":null}\n");
  EXPECT_EQ(dir.read("read-only.json"), "{\"Snapshots\":null}\n");
  EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"locked", "read-only.json"}));
}

// Each path is refused by its type before it is used as data. Reading /dev/zero would never end,
// and opening a fifo in the usual blocking way would wait for a partner that never comes, so a
// late check would show up as a hang. The link zero.json is judged by its target, but the message
// names the path as it was given.
TEST(DataFile, OnlyARegularFileIsTracked) {
  FakeTools tools;
  AddTwoWindows(tools);
  e2e::TempDir dir;
  dir.mkfifo("fifo");
  dir.symlink("/dev/zero", "zero.json");
  for (const std::string& path : {std::string("/dev/full"), std::string("/dev/zero"), dir / "fifo",
                                  dir / "zero.json", dir.path()}) {
    e2e::Result r = Pelto({"track", "-o", path}, tools.Env());
    r.err = Masked(r.err);
    EXPECT_TRUE(e2e::Matches(
        r, {.err = Twice(path + ": not a regular file, so it cannot be a data file"), .status = 1}))
        << path;
  }
}

TEST(DataFile, ASymbolicLinkIsWrittenThrough) {
  FakeTools tools;
  AddTwoWindows(tools);
  e2e::TempDir dir;
  // Mode 0640 makes it possible to see below that a file reached through a link keeps its
  // permissions like one named directly.
  dir.write("real/data.json", "{\"Snapshots\":null}\n", 0640);
  dir.symlink("real/data.json", "link.json");
  // The target does not exist yet. It is relative, so it counts from the directory of the link,
  // and track has to create real/new.json instead of failing or replacing the link.
  dir.symlink("real/new.json", "dangling.json");
  for (const char* link : {"link.json", "dangling.json"})
    EXPECT_TRUE(e2e::Matches(Pelto({"track", "-o", dir / link}, tools.Env()), {})) << link;
  EXPECT_EQ(Masked(dir.read("real/data.json")), R"({"Snapshots":[)" + kSnapshot + "]}\n");
  EXPECT_EQ(Masked(dir.read("real/new.json")), R"({"Snapshots":[)" + kSnapshot + "]}\n");
  struct stat st;
  // lstat looks at the link itself. Renaming a finished file onto the path that was given would
  // have turned link.json into a regular file and left the old data behind in real.
  ASSERT_EQ(::lstat((dir / "link.json").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::stat((dir / "link.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // Nothing else may remain in the directory of the target either.
  EXPECT_EQ(Entries(dir / "real"), (std::vector<std::string>{"data.json", "new.json"}));
}

TEST(DataFile, ALongNameAndWhatKilledRunsLeftBehind) {
  FakeTools tools;
  AddTwoWindows(tools);
  e2e::TempDir dir;
  // With ".json" the name has 255 characters, the most that common Linux file systems allow. A
  // temporary name made by adding to the full name would be too long, and the run would fail.
  const std::string name = std::string(250, 'n') + ".json";
  dir.write(name, "");
  // A run killed in the middle of writing leaves its temporary file; the next run removes it.
  e2e::Result killed = e2e::run({.program = "/usr/bin/prlimit",
                                 .args = {"--fsize=300", PELTO_BINARY, "track", "-o", dir / name},
                                 .env = tools.Env()});
  // One snapshot makes a file of roughly 200 bytes and two make nearly 400, so a limit of 300 lets
  // the first run finish and stops the second. The assertion guards that sizing: if a longer title
  // pushed one snapshot past 300, the rest of the test would lose its meaning.
  ASSERT_EQ(killed.signal, 0) << "the first snapshot fits the limit";
  std::string one = dir.read(name);
  killed = e2e::run({.program = "/usr/bin/prlimit",
                     .args = {"--fsize=300", PELTO_BINARY, "track", "-o", dir / name},
                     .env = tools.Env()});
  EXPECT_EQ(killed.signal, SIGXFSZ);
  // The two entries are the data file and what the killed run had written so far. Only the count
  // is checked, not the temporary name.
  EXPECT_EQ(Entries(dir.path()).size(), 2u);
  EXPECT_EQ(dir.read(name), one);
  EXPECT_TRUE(e2e::Matches(Pelto({"track", "-o", dir / name}, tools.Env()), {}));
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{name});
  // Two snapshots, not three: the one from the killed run is lost as a whole, and no part of its
  // leftover file is merged in.
  EXPECT_EQ(Masked(dir.read(name)), R"({"Snapshots":[)" + kSnapshot + "," + kSnapshot + "]}\n");
}

// Two users who share a group, unknown to the user database like most sandboxed samplers'.
constexpr uid_t kOwner = 42001, kMember = 42002;
constexpr gid_t kShared = 42000;

// Runs `pelto track -o file` as `uid` (its own group, and the shared one beside it).
e2e::Result TrackAs(uid_t uid, const std::string& file, const FakeTools& tools) {
  const std::string pelto = e2e::reachable(PELTO_BINARY, e2e::User{uid, uid, "", ""});
  // setpriv takes plain numbers, so the IDs need no entry in the user database. --groups replaces
  // the whole supplementary list, which leaves the run with its own group and kShared and nothing
  // inherited from the test.
  return e2e::run(
      {.program = "/usr/bin/setpriv",
       .args = {"--reuid=" + std::to_string(uid), "--regid=" + std::to_string(uid),
                "--groups=" + std::to_string(kShared), "--", pelto, "track", "-o", file},
       .env = tools.Env()});
}

TEST(DataFile, ASharedFileKeepsItsGroupOrIsLeftAlone) {
  FakeTools tools;
  AddTwoWindows(tools);
  e2e::TempDir dir;
  dir.mkdir("shared");
  // Giving the directory to the shared group with mode 0770 lets both users create and rename
  // files in it through the group, as replacing the data file requires. Changing the owner to root
  // takes root, so the test has to run as root.
  ASSERT_EQ(::chown((dir / "shared").c_str(), 0, kShared), 0);
  dir.chmod("shared", 0770);
  const std::string file = dir / "shared/data.json";
  struct stat st;

  // Group-writable: another member's run keeps group and mode, and the owner goes on.
  std::string first = kSnapshot;
  // The masked time is not RFC 3339 and track would refuse to read it, so a real one goes in its
  // place before the text is stored.
  first.replace(first.find("TIME Z"), 6, "2024-01-02T03:04:05Z");
  dir.write("shared/data.json", R"({"Snapshots":[)" + first + "]}\n", 0664);
  ASSERT_EQ(::chown(file.c_str(), kOwner, kShared), 0);
  EXPECT_TRUE(e2e::Matches(TrackAs(kMember, file, tools), {}));
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The file is replaced, not written in place, so it now belongs to the member who ran last. A
  // new file would normally get that user's own group, 42002, so the shared group has to be
  // restored on purpose.
  EXPECT_EQ(st.st_uid, kMember);
  EXPECT_EQ(st.st_gid, kShared);
  EXPECT_EQ(st.st_mode & 07777, 0664u);
  // The first owner now gets at the file only through the group and its write bit. Had the run
  // before lost either one, this run would fail.
  EXPECT_TRUE(e2e::Matches(TrackAs(kOwner, file, tools), {}));
  EXPECT_EQ(Masked(dir.read("shared/data.json")),
            R"({"Snapshots":[)" + kSnapshot + "," + kSnapshot + "," + kSnapshot + "]}\n");
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_gid, kShared);
  EXPECT_EQ(st.st_mode & 07777, 0664u);

  // Where the runner cannot keep what gave the owner or the group access, it refuses. "nobody"
  // is in neither group: the user database says so.
  const e2e::User nobody = e2e::User::nobody();
  // In the first case the member may write through the group, but the new file would be the
  // member's, and nobody, who is not in kShared, would be shut out. In the second the member owns
  // the file but is not in its group, so it cannot give a new file to that group. The group's name
  // is looked up because it differs between systems.
  struct Case {
    uid_t owner;
    gid_t group;
    std::string message;
  } refusals[] = {
      {nobody.uid, kShared,
       ": its owner nobody could no longer read and write it once this run (as 42002) replaced "
       "it; left as it was"},
      {kMember, nobody.gid,
       ": this run (as 42002) cannot keep it in the group " +
           std::string(::getgrgid(nobody.gid)->gr_name) +
           ", whose members would lose their access; left as it was"},
  };
  const std::string content = dir.read("shared/data.json");
  for (const Case& c : refusals) {
    ASSERT_EQ(::chown(file.c_str(), c.owner, c.group), 0);
    // With no rights for others in 0660, access comes from being the owner or in the group alone,
    // so losing either one really locks somebody out.
    dir.chmod("shared/data.json", 0660);
    e2e::Result refused = TrackAs(kMember, file, tools);
    refused.err = Masked(refused.err);
    EXPECT_TRUE(e2e::Matches(refused, {.err = Twice(file + c.message), .status = 1})) << c.owner;
    EXPECT_EQ(dir.read("shared/data.json"), content);
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // Owner and group are checked as well as the content, since a run that refuses only after
    // replacing the file would show here.
    EXPECT_EQ(st.st_uid, c.owner);
    EXPECT_EQ(st.st_gid, c.group);
    EXPECT_EQ(Entries(dir / "shared"), std::vector<std::string>{"data.json"});
  }
}

TEST(DataFile, ShowListsTheSnapshotsInTheirOwnZones) {
  e2e::TempDir dir;
  // The four windows cover the ways a title is split. Window 2 is both active and visible, 4 is
  // only visible, 1 and 3 are neither. The later snapshots have null or empty lists.
  dir.write("data.json",
            R"({"Snapshots":[{"Time":"2024-07-01T09:05:03.5+03:00","Windows":[)"
            R"({"ID":1,"Desktop":0,"Name":"notes.txt - Editor"},)"
            R"({"ID":2,"Desktop":0,"Name":"Inbox - Mail - Google Chrome"},)"
            R"({"ID":3,"Desktop":1,"Name":"Slack - general - Team"},)"
            R"({"ID":4,"Desktop":0,"Name":"a \u003c b"}],"Active":2,"Visible":[2,4]},)"
            R"({"Time":"2024-01-15T23:00:00+02:00","Windows":null,"Active":0,"Visible":null},)"
            R"({"Time":"2024-01-15T23:00:00Z","Windows":[],"Active":0,"Visible":[]},)"
            R"({"Time":"2024-01-15T23:00:00-07:00","Windows":null,"Active":0,"Visible":null}]})"
            "\n");
  // Entries read [app|sub-app|title]. "Inbox - Mail - Google Chrome" is taken from the end, "Slack
  // - general - Team" has its app in front, and "a < b" has no separator, so all of it is the
  // title. Window 2 appears under Active and is not repeated under Visible. A snapshot without
  // windows gives just its time line, and the half second is dropped.
  const std::string listing =
      "Mon Jul 1 09:05:03 +0300 EEST 2024\n"
      "\tActive: [Google Chrome|Mail|Inbox]\n"
      "\tVisible: [||a < b], \n"
      "\tOther: [Editor||notes.txt], [Slack||general - Team], \n"
      "Mon Jan 15 23:00:00 +0200 EET 2024\n"
      "Mon Jan 15 23:00:00 +0000 UTC 2024\n"
      "Mon Jan 15 23:00:00 -0700 -0700 2024\n";
  // The POSIX form of TZ needs no zone files; its sign is reversed, so EET-2 is two hours ahead of
  // UTC. Offsets that match this zone at that date get its name, EEST in July and EET in January.
  // Z prints as UTC, and -07:00, which matches nothing, repeats the offset as its name.
  const std::vector<std::string> env = {"PATH=/usr/bin:/bin", "TZ=EET-2EEST,M3.5.0/3,M10.5.0/4"};
  // The list is the default, and an unknown value of --what falls back to it instead of being an
  // error.
  for (std::vector<std::string> args : {std::vector<std::string>{"show", "-i", dir / "data.json"},
                                        {"show", "--in", dir / "data.json", "--what", "list"},
                                        {"show", "-i", dir / "data.json", "-w", "anything"}}) {
    EXPECT_TRUE(e2e::Matches(Pelto(args, env), {.out = listing})) << args.back();
  }
}

TEST(DataFile, ShowStatsWritesTheReportPage) {
  e2e::TempDir dir;
  dir.write("data.json",
            R"({"Snapshots":[{"Time":"2024-01-15T23:00:00Z","Windows":[{"ID":1,"Desktop":0,)"
            R"("Name":"notes.txt - Editor"}],"Active":1,"Visible":[1]}]})");
  e2e::Result r = Pelto({"show", "-i", dir / "data.json", "-w", "stats"}, e2e::minimal_env());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.out.starts_with("<html>")) << r.out.substr(0, 100);
  EXPECT_NE(r.out.find("notes.txt - Editor"), std::string::npos);
  EXPECT_TRUE(r.out.ends_with("</html>\n"));
}

// Listings and pages of many megabytes go into a pipe a page at a time without being copied:
// the reader must get every byte in order, whatever the text's place in memory, and a reader
// that leaves early must still make the run fail.
TEST(DataFile, ALargeListingOrPageIntoAPipeArrivesWhole) {
  e2e::TempDir dir;
  std::string data = R"({"Snapshots":[)";
  std::string listing;
  constexpr int kSnapshots = 40000;  // a listing of about 2.5 MiB
  // The number in both titles makes every snapshot's text different, so a page that is lost,
  // repeated or out of order changes the result.
  for (int i = 0; i < kSnapshots; ++i) {
    const std::string n = std::to_string(i);
    data += (i == 0 ? "" : ",");
    data += R"({"Time":"2024-01-15T23:00:00Z","Windows":[{"ID":1,"Desktop":0,"Name":"notes )" + n +
            R"(.txt - Editor"},{"ID":2,"Desktop":0,"Name":"Inbox )" + n +
            R"( - Mail - Google Chrome"}],"Active":1,"Visible":[2]})";
    listing += "Mon Jan 15 23:00:00 +0000 UTC 2024\n\tActive: [Editor||notes " + n +
               ".txt]\n\tVisible: [Google Chrome|Mail|Inbox " + n + "], \n";
  }
  data += "]}\n";
  dir.write("data.json", data);
  const std::vector<std::string> env = {"PATH=/usr/bin:/bin", "TZ=UTC"};
  EXPECT_TRUE(e2e::Matches(Pelto({"show", "-i", dir / "data.json"}, env), {.out = listing}));

  // The page, written into a file, is the reference for the page written into a pipe.
  const std::string page = dir / "page.html";
  e2e::Result to_file =
      e2e::run({.program = "/bin/sh",
                .args = {"-c", std::string("exec \"$0\" show -i \"$1\" -w stats >\"$2\""),
                         PELTO_BINARY, dir / "data.json", page},
                .env = env});
  ASSERT_EQ(to_file.status, 0) << to_file.err;
  const std::string written = dir.read("page.html");
  // A page of more than 1 MiB is far larger than a pipe's usual buffer, so the run below has to
  // write it in many parts.
  EXPECT_GT(written.size(), size_t{1} << 20);
  EXPECT_TRUE(
      e2e::Matches(Pelto({"show", "-i", dir / "data.json", "-w", "stats"}, env), {.out = written}));

  // The reader closes early and SIGPIPE is blocked, so the write returns an error instead of
  // ending the process. Both writers must notice it and exit with 1; ignoring it would pass a
  // cut-off listing as complete.
  for (std::string what : {"list", "stats"}) {
    e2e::Result r = e2e::run({.program = PELTO_BINARY,
                              .args = {"show", "-i", dir / "data.json", "-w", what},
                              .env = env,
                              .stdout_closed_early = true,
                              .block_sigpipe = true});
    EXPECT_EQ(r.status, 1) << what;
    EXPECT_EQ(Masked(r.err), Twice("write standard output: Broken pipe")) << what;
  }
}

TEST(DataFile, ShowWithoutAFileClassifiesOneSnapshotFromStandardInput) {
  const std::vector<std::string> env = e2e::minimal_env();
  // Text after the first JSON value is ignored on standard input, whereas a file with such text is
  // refused. The last title has a left-to-right mark, U+200E, in front of its dash; it must
  // neither hide the separator nor end up in the title.
  const std::string snapshot =
      R"({"windows":[{"Name":"notes.txt - Editor"},{"Name":"Inbox - Mail - Google Chrome"},)"
      R"({"Name":"  plain  "},{"Name":"x \u200e- App"}]} and then anything)";
  const std::string lines =
      "&{App:Editor SubApp: Title:notes.txt}\n&{App:Google Chrome SubApp:Mail Title:Inbox}\n"
      "&{App: SubApp: Title:  plain  }\n&{App:App SubApp: Title:x}\n";
  EXPECT_TRUE(e2e::Matches(Pelto({"show"}, env, snapshot), {.out = lines}));
  // Without a file -w has no effect: the output is the same classification, not a page.
  EXPECT_TRUE(e2e::Matches(Pelto({"show", "-w", "stats"}, env, snapshot), {.out = lines}));
  EXPECT_TRUE(e2e::Matches(Pelto({"show"}, env, "{}"), {}));

  e2e::Result empty = Pelto({"show"}, env, "");
  empty.err = Masked(empty.err);
  EXPECT_TRUE(e2e::Matches(empty, {.err = Twice("EOF"), .status = 1}));
}

TEST(DataFile, ShowRefusesWhatIsNotOneValue) {
  e2e::TempDir dir;
  dir.write("data.json", "{\"Snapshots\":null}\ntrailing");
  dir.write("empty.json", "");
  // {"Snapshots":null} and its line break take bytes 0 to 18, so the trailing text is reported at
  // offset 19.
  for (const auto& [name, message] :
       {std::pair{"data.json", "json: at offset 19: more follows the JSON value"},
        std::pair{"empty.json", "EOF"}}) {
    e2e::Result r = Pelto({"show", "-i", dir / name}, e2e::minimal_env());
    r.err = Masked(r.err);
    EXPECT_TRUE(e2e::Matches(r, {.err = Twice(message), .status = 1})) << name;
  }
}

// Any X client can put escape sequences into its title, and error messages quote file
// contents, tool output and arguments: what pelto writes for a terminal has them escaped.
TEST(DataFile, ControlCharactersReachNoTerminal) {
  e2e::TempDir dir;
  dir.write("data.json",
            R"({"Snapshots":[{"Time":"2024-01-15T23:00:00Z","Windows":[)"
            R"({"ID":1,"Desktop":0,"Name":"\u001b]0;owned\u0007 - Term\u001b[2J"}],"Active":1}]})");
  EXPECT_TRUE(e2e::Matches(Pelto({"show", "-i", dir / "data.json"}, e2e::minimal_env()),
                           {.out = "Mon Jan 15 23:00:00 +0000 UTC 2024\n"
                                   "\tActive: [Term\\x1b[2J||\\x1b]0;owned\\a]\n"}));
  EXPECT_TRUE(e2e::Matches(
      Pelto({"show"}, e2e::minimal_env(), R"({"Windows":[{"Name":"a\u001b[2J - b\u0007"}]})"),
      {.out = "&{App:b\\a SubApp: Title:a\\x1b[2J}\n"}));

  dir.write("bad.json", R"({"Snapshots":[{"Time":"\u001b[2J\u001b]0;owned\u0007"}]})");
  e2e::Result bad = Pelto({"show", "-i", dir / "bad.json"}, e2e::minimal_env());
  bad.err = Masked(bad.err);
  EXPECT_TRUE(
      e2e::Matches(bad, {.err = Twice("json: at offset 22: Snapshots[0].Time: cannot read time "
                                      "\"\\x1b[2J\\x1b]0;owned\\a\": want RFC 3339 text"),
                         .status = 1}));

  FakeTools tools;
  tools.Answer("wmctrl -l", "0x12 0 h w\n");
  // The answer holds none of the expected fields, so the error quotes it whole. Its control bytes
  // are escaped, but the line break at the end stays a real one.
  tools.Answer("xwininfo -id 18 -stats", "\x1b[2J\x1b]2;owned\x07\n");
  e2e::Result tool = Pelto({"track"}, tools.Env());
  tool.err = Masked(tool.err);
  EXPECT_TRUE(e2e::Matches(
      tool, {.err = Twice("could not parse window X from output \\x1b[2J\\x1b]2;owned\\a\n"),
             .status = 1}));

  e2e::Result argument = Pelto({"\x1b[2J"}, tools.Env());
  // Only the first line is compared, which keeps the test independent of whatever follows it.
  EXPECT_EQ(argument.err.substr(0, argument.err.find('\n')), "Unknown command `\\x1b[2J'");
}

}  // namespace
}  // namespace pelto_test
