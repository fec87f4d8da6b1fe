// Column cells by tables of cases: permissions with every special bit and file type, octal,
// sizes and devices, block sizes, links, inodes, owners through the cache, security contexts.
#include "output/cells.h"

#include <chrono>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "output/testing.h"

namespace kiv::output {
namespace {

using fs::FileKind;
using fs::FileSize;
using fs::PermissionFlags;
using options::SizeFormat;
using options::UserFormat;
using testing::describe;

// Checks the cell builders mostly through tables of cases, comparing what describe makes of a cell
// with a string of "text:style" pieces, so that a wrong style fails as surely as a wrong
// character. Widths are checked separately where they matter. Owner cells run on FakeDatabase,
// whose lookup counters let the later tests show that a ListingEnvironment asks once per id, keeps
// its answers apart from those of other environments and holds up under several threads. One test
// asks the system's real user database and so depends on the host.
constexpr std::uint32_t type_of(FileKind kind) {
  return static_cast<std::uint32_t>(kind);
}

// The decimal mark comes first and the thousands mark second, hence "1.5" but "4,096" in the cases
// below.
const NumberSeparators kEnglish{".", ","};

// Modes are octal literals and each expected string lists ten pieces: the type letter, then three
// letters each for user, group and other.
TEST(PermissionsCell, EveryFileTypeAndSpecialBit) {
  const theme::Theme theme = testing::distinct_theme();
  struct Case {
    FileKind type;
    std::uint32_t mode;
    std::string pieces;
  };
  // Pairs of cases differ in one thing to pin each rule. 01777 against 01776 drops the last
  // execute bit and turns "t" into "T"; 04755 on a regular file gives "s" in su, but on a
  // directory in sf; 07000 has the special bits alone, so all three execute letters are
  // upper-case. The last case has a type value that is no known kind and must give "?".
  const Case cases[] = {
      {FileKind::Regular, 0644, ".:fi r:ur w:uw -:xx r:gr -:xx -:xx r:tr -:xx -:xx"},
      {FileKind::Regular, 0755, ".:fi r:ur w:uw x:ux r:gr -:xx x:gx r:tr -:xx x:tx"},
      {FileKind::Directory, 0755, "d:di r:ur w:uw x:ue r:gr -:xx x:gx r:tr -:xx x:tx"},
      {FileKind::Directory, 01777, "d:di r:ur w:uw x:ue r:gr w:gw x:gx r:tr w:tw t:sf"},
      {FileKind::Directory, 01776, "d:di r:ur w:uw x:ue r:gr w:gw x:gx r:tr w:tw T:sf"},
      {FileKind::Regular, 02644, ".:fi r:ur w:uw -:xx r:gr -:xx S:sf r:tr -:xx -:xx"},
      {FileKind::Regular, 02654, ".:fi r:ur w:uw -:xx r:gr -:xx s:sf r:tr -:xx -:xx"},
      {FileKind::Regular, 04755, ".:fi r:ur w:uw s:su r:gr -:xx x:gx r:tr -:xx x:tx"},
      {FileKind::Regular, 04644, ".:fi r:ur w:uw S:sf r:gr -:xx -:xx r:tr -:xx -:xx"},
      {FileKind::Directory, 04755, "d:di r:ur w:uw s:sf r:gr -:xx x:gx r:tr -:xx x:tx"},
      {FileKind::Regular, 07777, ".:fi r:ur w:uw s:su r:gr w:gw s:sf r:tr w:tw t:sf"},
      {FileKind::Regular, 07000, ".:fi -:xx -:xx S:sf -:xx -:xx S:sf -:xx -:xx T:sf"},
      {FileKind::Symlink, 0777, "l:ln r:ur w:uw x:ue r:gr w:gw x:gx r:tr w:tw x:tx"},
      {FileKind::Pipe, 0600, "|:pi r:ur w:uw -:xx -:xx -:xx -:xx -:xx -:xx -:xx"},
      {FileKind::Socket, 0600, "s:so r:ur w:uw -:xx -:xx -:xx -:xx -:xx -:xx -:xx"},
      {FileKind::CharDevice, 0620, "c:cd r:ur w:uw -:xx -:xx w:gw -:xx -:xx -:xx -:xx"},
      {FileKind::BlockDevice, 0660, "b:bd r:ur w:uw -:xx r:gr w:gw -:xx -:xx -:xx -:xx"},
      {FileKind(0), 0, "?:special -:xx -:xx -:xx -:xx -:xx -:xx -:xx -:xx -:xx"},
  };
  for (const Case& c : cases) {
    const StyledCell cell =
        permissions_cell(theme, type_of(c.type), PermissionFlags::of_mode(c.mode), false);
    // A failure prints the mode in octal, as the table writes it.
    EXPECT_EQ(c.pieces, describe(cell)) << std::oct << c.mode;
    EXPECT_EQ(10u, cell.width());
  }
}

// The mark adds an eleventh column, but only when there are permissions to show.
TEST(PermissionsCell, AttributeMarkAndUnreadableTarget) {
  const theme::Theme theme = testing::distinct_theme();
  const StyledCell marked =
      permissions_cell(theme, type_of(FileKind::Regular), PermissionFlags::of_mode(0644), true);
  EXPECT_EQ(".:fi r:ur w:uw -:xx r:gr -:xx -:xx r:tr -:xx -:xx @:xa", describe(marked));
  EXPECT_EQ(11u, marked.width());

  // A dereferenced link whose target cannot be read: ten dashes, never the mark.
  const StyledCell unreadable =
      permissions_cell(theme, type_of(FileKind::Symlink), std::nullopt, true);
  EXPECT_EQ("-:xx -:xx -:xx -:xx -:xx -:xx -:xx -:xx -:xx -:xx", describe(unreadable));
  EXPECT_EQ(10u, unreadable.width());

  // The type letter is the link's own, the bits its target's.
  EXPECT_EQ("l:ln r:ur w:uw -:xx r:gr -:xx -:xx r:tr -:xx -:xx",
            describe(permissions_cell(theme, type_of(FileKind::Symlink),
                                      PermissionFlags::of_mode(0644), false)));
}

TEST(OctalCell, FourDigits) {
  const theme::Theme theme = testing::distinct_theme();
  // The leading digit is shown even when no special bit is set, so 0755 stays "0755" and mode 0
  // gives four zeros.
  const std::pair<std::uint32_t, std::string> cases[] = {
      {0755, "0755:octal"},  {04755, "4755:octal"}, {07777, "7777:octal"},
      {01000, "1000:octal"}, {0, "0000:octal"},     {02640, "2640:octal"},
  };
  for (const auto& [mode, pieces] : cases)
    EXPECT_EQ(pieces, describe(octal_cell(theme, PermissionFlags::of_mode(mode))));
  EXPECT_EQ("----:octal", describe(octal_cell(theme, std::nullopt)));
}

TEST(SizeCell, SizesDevicesAndDirectories) {
  const theme::Theme theme = testing::distinct_theme();
  struct Case {
    FileSize size;
    std::string pieces;
    std::size_t width;
  };
  // The width counts the commas too: "4095,1048575" is 4 + 1 + 7 = 12 columns. No size and device
  // number 0 must stay distinct, the first being "-" and the second a real "0".
  const Case cases[] = {
      {FileSize::of_bytes(1500), "1.5:nk k:uk", 4},
      {FileSize::none(), "-:xx", 1},
      {FileSize::of_device(4, 64), "4:df ,:xx 64:ds", 4},
      {FileSize::of_device(8, 0), "8:df ,:xx 0:ds", 3},
      {FileSize::of_device(136, 44), "136:df ,:xx 44:ds", 6},
      // Neither number is grouped, however large.
      {FileSize::of_device(4095, 1048575), "4095:df ,:xx 1048575:ds", 12},
  };
  for (const Case& c : cases) {
    const StyledCell cell = size_cell(theme, c.size, SizeFormat::DecimalBytes, kEnglish);
    EXPECT_EQ(c.pieces, describe(cell));
    EXPECT_EQ(c.width, cell.width());
  }
}

TEST(BlocksizeCell, BlocksTimes512ForFilesAndLinksOnly) {
  const theme::Theme theme = testing::distinct_theme();
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    FileKind type;
    std::uint64_t blocks;
    SizeFormat format;
    std::string pieces;
  };
  // 8 blocks are 4096 bytes: 4.1 k in decimal units, 4.0 Ki in binary ones, 4,096 written out. For
  // the large counts, kMax / 512 blocks are 2^64 - 512 bytes and still fit, while one block more
  // would wrap to 0 without the limit; both must read 16 Ei.
  const Case cases[] = {
      // A 5-byte file in one 4 KiB block.
      {FileKind::Regular, 8, SizeFormat::DecimalBytes, "4.1:nk k:uk"},
      {FileKind::Regular, 8, SizeFormat::BinaryBytes, "4.0:nk Ki:uk"},
      {FileKind::Regular, 8, SizeFormat::JustBytes, "4,096:nk"},
      {FileKind::Regular, 0, SizeFormat::DecimalBytes, "0:nb"},
      {FileKind::Symlink, 1, SizeFormat::DecimalBytes, "512:nb"},
      {FileKind::Directory, 8, SizeFormat::DecimalBytes, "-:xx"},
      {FileKind::Pipe, 8, SizeFormat::DecimalBytes, "-:xx"},
      {FileKind::CharDevice, 8, SizeFormat::DecimalBytes, "-:xx"},
      {FileKind::BlockDevice, 8, SizeFormat::DecimalBytes, "-:xx"},
      {FileKind::Socket, 8, SizeFormat::DecimalBytes, "-:xx"},
      // A corrupt count saturates instead of wrapping into a small size.
      {FileKind::Regular, kMax, SizeFormat::JustBytes, "18,446,744,073,709,551,615:nh"},
      {FileKind::Regular, kMax / 512 + 1, SizeFormat::BinaryBytes, "16:nh Ei:uh"},
      {FileKind::Regular, kMax / 512, SizeFormat::BinaryBytes, "16:nh Ei:uh"},
  };
  for (const Case& c : cases) {
    // The block count is added to the message because the expected text alone does not tell the
    // large cases apart.
    EXPECT_EQ(c.pieces,
              describe(blocksize_cell(theme, type_of(c.type), c.blocks, c.format, kEnglish)))
        << c.blocks;
  }
}

TEST(LinksAndInodeCells, GroupedLinksPlainInodes) {
  const theme::Theme theme = testing::distinct_theme();
  struct Case {
    FileKind type;
    std::uint64_t links;
    std::string pieces;
  };
  // The marked style needs both a regular file and at least two links, so directories with 2 or 40
  // links and a symbolic link with 3 stay in lc, as does a regular file with 1 or 0.
  const Case cases[] = {
      {FileKind::Regular, 1, "1:lc"},        {FileKind::Regular, 2, "2:lm"},
      {FileKind::Directory, 2, "2:lc"},      {FileKind::Directory, 40, "40:lc"},
      {FileKind::Regular, 1234, "1,234:lm"}, {FileKind::Symlink, 3, "3:lc"},
      {FileKind::Regular, 0, "0:lc"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.pieces, describe(links_cell(theme, type_of(c.type), c.links, kEnglish)));
  EXPECT_EQ("1234:lc", describe(links_cell(theme, type_of(FileKind::Directory), 1234,
                                           NumberSeparators{".", ""})));
  // The number is larger than 32 bits can hold, so a narrowing on the way would show, and it must
  // come out without thousands marks.
  EXPECT_EQ("12345678901:in", describe(inode_cell(theme, 12345678901)));
}

TEST(SecurityContextCell, FieldsStylesAndWidths) {
  const theme::Theme theme = testing::distinct_theme();
  struct Case {
    std::optional<std::string_view> context;
    std::string pieces;
    std::size_t width;
  };
  const Case cases[] = {
      {std::nullopt, "?:context_none", 1},
      {"unconfined_u:object_r:user_home_t:s0",
       "unconfined_u:context_user ::context_colon object_r:context_role ::context_colon "
       "user_home_t:context_type ::context_colon s0:context_range",
       36},
      {"a::b", "a:context_user ::context_colon :context_role ::context_colon b:context_type", 4},
      {"u:r:t:s0:c0,c1",
       "u:context_user ::context_colon r:context_role ::context_colon "
       "t:context_type ::context_colon s0:context_range ::context_colon c0,c1:context_range",
       14},
      {"", ":context_user", 0},
      // The width is what the terminal shows: two wide characters take four columns.
      {"\u4e2d\u6587", "\u4e2d\u6587:context_user", 4},
      // A label is outside text: its control characters are escaped, never sent raw.
      {"u\x1b[31m:r", "u:context_user \\u{1b}:cc [31m:context_user ::context_colon r:context_role",
       13},
  };
  for (const Case& c : cases) {
    const StyledCell cell = security_context_cell(theme, c.context);
    EXPECT_EQ(c.pieces, describe(cell));
    EXPECT_EQ(c.width, cell.width());
  }
}

// A user database that answers from maps and counts its lookups.
struct FakeDatabase {
  std::map<std::uint32_t, UserRecord> users;
  std::map<std::uint32_t, GroupRecord> groups;
  // Matches alice in sample_database, who is therefore the current user unless a test sets another
  // number.
  std::uint32_t real_uid = 1000;
  // Lookups per id, with an entry only for ids that were asked for. Comparing the whole map
  // therefore also catches a lookup of an unexpected id.
  std::map<std::uint32_t, int> user_lookups;
  std::map<std::uint32_t, int> group_lookups;
  int real_uid_lookups = 0;

  // The callbacks hold a pointer to this object, so it must outlive the environment built on them
  // and must not be moved or copied away in between. They read the maps at the time of the call,
  // which lets a test add records after the environment exists.
  UserDatabase seam() {
    return {
        [this](std::uint32_t uid) -> std::optional<UserRecord> {
          // Counted before the search, so that ids which are not found are counted too.
          ++user_lookups[uid];
          const auto found = users.find(uid);
          return found == users.end() ? std::nullopt : std::optional(found->second);
        },
        [this](std::uint32_t gid) -> std::optional<GroupRecord> {
          ++group_lookups[gid];
          const auto found = groups.find(gid);
          return found == groups.end() ? std::nullopt : std::optional(found->second);
        },
        [this] {
          ++real_uid_lookups;
          return real_uid;
        },
    };
  }
};

FakeDatabase sample_database() {
  FakeDatabase db;
  // Each user serves a case: 1000 is the current user, 1001 an ordinary other one, 1002 has
  // control characters in the name, and 1003 ends in a byte that is not valid UTF-8 on its own.
  db.users = {{1000, {"alice", 100}},
              {1001, {"bob", 101}},
              {1002, {"evil\x1b]0;owned\a", 101}},
              {1003, {"caf\xe9", 101}}};
  // alice belongs to 100 through her primary group and to 101 through its member list, but to 102
  // in neither way. The name of 103 contains a tab, to be escaped.
  db.groups = {{100, {"alice", {}}},
               {101, {"staff", {"carol", "alice"}}},
               {102, {"wheel", {"bob"}}},
               {103, {"tab\tbed", {}}}};
  return db;
}

TEST(UserCell, NamesNumbersAndTheCurrentUser) {
  const theme::Theme theme = testing::distinct_theme();
  FakeDatabase db = sample_database();
  const ListingEnvironment users(kEnglish, db.seam());
  struct Case {
    std::optional<std::uint32_t> uid;
    UserFormat format;
    std::string pieces;
    std::size_t width;
  };
  // Name and number must carry the same style for the same user. The width of the 1002 case counts
  // the escapes as shown: 4 + 6 + 8 + 5 = 23.
  const Case cases[] = {
      {1000, UserFormat::Name, "alice:uu", 5},
      {1001, UserFormat::Name, "bob:un", 3},
      {1000, UserFormat::Numeric, "1000:uu", 4},
      {1001, UserFormat::Numeric, "1001:un", 4},
      // No such user: the number, even by name.
      {4242, UserFormat::Name, "4242:un", 4},
      {std::nullopt, UserFormat::Name, "-:xx", 1},
      // Control characters escaped as in names; bytes that are not UTF-8 shown as U+FFFD.
      {1002, UserFormat::Name, "evil:un \\u{1b}:cc ]0;owned:un \\u{7}:cc", 23},
      {1003, UserFormat::Name, "caf\ufffd:un", 4},
  };
  for (const Case& c : cases) {
    const StyledCell cell = user_cell(theme, users, c.uid, c.format);
    EXPECT_EQ(c.pieces, describe(cell));
    EXPECT_EQ(c.width, cell.width());
  }

  // When the current user is the unknown one, its number is still in the current user's style.
  FakeDatabase stranger = sample_database();
  // This number has no entry in the users map, so the style can come only from comparing the
  // numbers.
  stranger.real_uid = 4242;
  const ListingEnvironment strangers(kEnglish, stranger.seam());
  EXPECT_EQ("4242:uu", describe(user_cell(theme, strangers, 4242, UserFormat::Name)));
}

TEST(GroupCell, MembershipByPrimaryGroupOrMemberList) {
  const theme::Theme theme = testing::distinct_theme();
  FakeDatabase db = sample_database();
  const ListingEnvironment users(kEnglish, db.seam());
  struct Case {
    std::optional<std::uint32_t> gid;
    UserFormat format;
    std::string pieces;
  };
  // Numeric changes the text but not the style, as 101 shows: alice is a member either way. 999
  // has no record, so both formats fall back to the number in gn.
  const Case cases[] = {
      {100, UserFormat::Name, "alice:gu"},   // alice's primary group
      {101, UserFormat::Name, "staff:gu"},   // alice is a member
      {102, UserFormat::Name, "wheel:gn"},   // alice is not
      {101, UserFormat::Numeric, "101:gu"},  //
      {999, UserFormat::Name, "999:gn"},     // no such group
      {999, UserFormat::Numeric, "999:gn"},     {103, UserFormat::Name, "tab:gn \\t:cc bed:gn"},
      {std::nullopt, UserFormat::Name, "-:xx"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.pieces, describe(group_cell(theme, users, c.gid, c.format)));

  // When the current user is not in the database, no group is theirs.
  FakeDatabase stranger = sample_database();
  stranger.real_uid = 4242;
  stranger.groups[4242] = {"nobody-here", {}};
  const ListingEnvironment strangers(kEnglish, stranger.seam());
  // The same groups that were gu for alice turn gn here, one reached before through the member
  // list and the other through the primary group.
  EXPECT_EQ("staff:gn", describe(group_cell(theme, strangers, 101, UserFormat::Name)));
  EXPECT_EQ("alice:gn", describe(group_cell(theme, strangers, 100, UserFormat::Name)));
}

TEST(UsersCache, EachIdIsLookedUpOnceFoundOrNot) {
  const theme::Theme theme = testing::distinct_theme();
  FakeDatabase db = sample_database();
  const ListingEnvironment users(kEnglish, db.seam());
  // Three rounds over the same ids, so a cache that forgot anything would show counts above 1.
  for (int round = 0; round < 3; ++round) {
    // 4242 here and 999 below are not in the database: an answer of "not found" must be remembered
    // like any other.
    for (std::uint32_t uid : {1000u, 1001u, 4242u})
      user_cell(theme, users, uid, UserFormat::Name);
    for (std::uint32_t gid : {100u, 101u, 999u})
      group_cell(theme, users, gid, UserFormat::Name);
  }
  // group_cell asks for the real user's record as well, to test membership. That is 1000 again,
  // which the cache already holds, so its count stays at 1.
  EXPECT_EQ((std::map<std::uint32_t, int>{{1000, 1}, {1001, 1}, {4242, 1}}), db.user_lookups);
  EXPECT_EQ((std::map<std::uint32_t, int>{{100, 1}, {101, 1}, {999, 1}}), db.group_lookups);
  EXPECT_EQ(1, db.real_uid_lookups);
}

TEST(UsersCache, AThreadsRememberedAnswersBelongToTheirEnvironment) {
  const theme::Theme theme = testing::distinct_theme();
  for (int round = 0; round < 3; ++round) {
    // Each environment in turn, perhaps at the address of the one before, answers from its
    // own database.
    FakeDatabase db;
    // Differs from the id looked up below, so the cells come out in un.
    db.real_uid = 7;
    // The same id has another name in each round: user0, user1, user2. An answer left over from an
    // earlier environment would show the wrong one.
    db.users = {{1000, {"user" + std::to_string(round), 1}}};
    const ListingEnvironment environment(kEnglish, db.seam());
    EXPECT_EQ("user" + std::to_string(round),
              testing::text_of(user_cell(theme, environment, 1000, UserFormat::Name)));
    EXPECT_EQ("1000:un", describe(user_cell(theme, environment, 1000, UserFormat::Numeric)));
    // Two cells were made from this id, by name and by number, with a single lookup.
    EXPECT_EQ(1, db.user_lookups[1000]);
  }
  // Ids that share a slot of the memo do not mix.
  FakeDatabase db = sample_database();
  const ListingEnvironment environment(kEnglish, db.seam());
  // Added after the environment was built, which works because the callback searches the map only
  // when asked.
  db.users[1000 + 64] = {"neighbour", 1};
  // The second round asks for each id again after the other one has been through the shared slot.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ("alice", testing::text_of(user_cell(theme, environment, 1000, UserFormat::Name)));
    EXPECT_EQ("neighbour", testing::text_of(user_cell(theme, environment, 1064, UserFormat::Name)));
  }
}

// Needs a host where both user 0 and group 0 are called "root"; some Unix systems name group 0
// "wheel".
TEST(UsersCache, SystemDatabase) {
  UsersCache users(UserDatabase::system());
  // An assertion that ends the test, because the next lines follow the pointer.
  ASSERT_NE(nullptr, users.user(0));
  EXPECT_EQ("root", users.user(0)->name);
  EXPECT_EQ(0u, users.user(0)->primary_gid);
  ASSERT_NE(nullptr, users.group(0));
  EXPECT_EQ("root", users.group(0)->name);
  // Ids no system hands out.
  EXPECT_EQ(nullptr, users.user(4'000'000'000u));
  // Still fits in 32 bits, whose largest value is 4,294,967,295, so the lookup gets the number
  // unchanged.
  EXPECT_EQ(nullptr, users.group(4'000'000'000u));
  EXPECT_EQ(static_cast<std::uint32_t>(::getuid()), users.real_uid());
}

TEST(ColumnCell, OwnerCellsFromManyThreadsShareOneLookupPerId) {
  const theme::Theme theme = testing::distinct_theme();
  FakeDatabase db = sample_database();
  const ListingEnvironment environment(kEnglish, db.seam());
  options::TableOptions options;
  // Switched on so that each row has a group cell for the threads to compete over.
  options.columns.group = true;
  const Table table = new_table(options, theme, {}, environment);

  std::vector<std::thread> workers;
  // Sized before any thread starts. Each worker writes only its own element and the vector never
  // grows, so the strings need no lock.
  std::vector<std::string> seen(8);
  for (std::size_t t = 0; t < seen.size(); ++t) {
    // The index is captured by value because the loop goes on changing its own; everything else is
    // shared by reference and must live until the joins.
    workers.emplace_back([&, t] {
      for (std::uint32_t i = 0; i < 200; ++i) {
        FileFacts file;
        // The ids cycle through 1000 to 1002 and the groups through 100 to 102, so every worker
        // asks for every id and they meet on the same lookups.
        file.uid = 1000 + i % 3;
        file.gid = 100 + i % 3;
        // The first time cells build the month names and the year, on whichever thread.
        file.modified = fs::FileTime{std::chrono::sys_seconds(std::chrono::seconds(i * 86400)), 0};
        const TableRow row = table_row_cells(table, file, false);
        // Only the first row is kept. It has user 1000 and group 100, both named "alice".
        if (i == 0)
          seen[t] = testing::text_of(row.at(2)) + " " + testing::text_of(row.at(3));
      }
    });
  }
  // The results and counters are read only after all workers have ended. The fake's maps have no
  // lock of their own, so the environment must not call it from two threads at once.
  for (std::thread& worker : workers)
    worker.join();
  for (const std::string& first : seen)
    EXPECT_EQ("alice alice", first);
  // 8 workers with 200 rows each make 1600 rows, yet each id reaches the database once.
  EXPECT_EQ((std::map<std::uint32_t, int>{{1000, 1}, {1001, 1}, {1002, 1}}), db.user_lookups);
  EXPECT_EQ((std::map<std::uint32_t, int>{{100, 1}, {101, 1}, {102, 1}}), db.group_lookups);
  EXPECT_EQ(1, db.real_uid_lookups);
}

}  // namespace
}  // namespace kiv::output
