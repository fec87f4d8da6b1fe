#include "fs/xattr.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/e2e.h"
#include "fs/file.h"
#include "fs/io_counts.h"
#include "fs/testing.h"

namespace kiv::fs {
namespace {

using testing::entry_of;
using testing::set_attribute;

// The system decides the order of a listing, so lists with several attributes are put in name
// order before comparing.
std::vector<ExtendedAttribute> sorted(std::vector<ExtendedAttribute> attributes) {
  std::sort(attributes.begin(), attributes.end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  return attributes;
}

TEST(ExtendedAttributes, NamesAndValuesWithoutTrailingNuls) {
  e2e::TempDir dir;
  dir.write("f");
  set_attribute(dir / "f", "user.plain", "value");
  set_attribute(dir / "f", "user.nuls", "0x61620000");   // "ab" and two NULs
  set_attribute(dir / "f", "user.inner", "0x61006200");  // a NUL inside stays
  set_attribute(dir / "f", "user.bytes", "0xff41");
  set_attribute(dir / "f", "user.empty", "");
  // The byte ff is not valid UTF-8 and becomes the three bytes of U+FFFD. Its literal is split
  // before "A", which would otherwise be read as part of the hexadecimal escape. "a\0b" needs its
  // length given, or it would stop at the NUL.
  const std::vector<ExtendedAttribute> expected = {
      {"user.bytes",
       "\xef\xbf\xbd"
       "A"},
      {"user.empty", ""},
      {"user.inner", std::string("a\0b", 3)},
      {"user.nuls", "ab"},
      {"user.plain", "value"},
  };
  EXPECT_EQ(expected, sorted(read_extended_attributes(dir / "f")));
  EXPECT_EQ(std::nullopt, find_security_context(read_extended_attributes(dir / "f")));
}

TEST(ExtendedAttributes, NoneGivesTheEmptyList) {
  e2e::TempDir dir;
  dir.write("f");
  const CountedIo counted;
  EXPECT_TRUE(read_extended_attributes(dir / "f").empty());
  // An empty list holds no security label either: one question, no second one for the label.
  EXPECT_EQ(1u, counted.of(IoCall::ListAttributes));
  EXPECT_EQ(0u, counted.of(IoCall::ReadAttribute));
  EXPECT_TRUE(read_extended_attributes(dir / "missing").empty());
}

// The label alone (an empty attribute list otherwise) is found too, without its NUL.
TEST(ExtendedAttributes, SecurityContext) {
  e2e::TempDir dir;
  dir.write("f");
  set_attribute(dir / "f", "security.selinux",
                "0x73797374656d5f753a6f626a6563745f723a746d705f743a733000");
  set_attribute(dir / "f", "user.other", "x");
  const std::vector<ExtendedAttribute> attributes = read_extended_attributes(dir / "f");
  EXPECT_EQ("system_u:object_r:tmp_t:s0", find_security_context(attributes));
  // The record gives the same label when nothing was examined and, below, when the attributes were
  // read in advance.
  EXPECT_EQ("system_u:object_r:tmp_t:s0", entry_of(dir / "f").security_context());
  EXPECT_EQ("system_u:object_r:tmp_t:s0",
            examine(entry_of(dir / "f"), {.extended_attributes = true}).security_context());
}

TEST(ExtendedAttributes, FindSecurityContextTakesTheFirstExactName) {
  const std::vector<ExtendedAttribute> attributes = {
      {"security.selinux2", "no"}, {"security.selinux", "first"}, {"security.selinux", "second"}};
  // The longer name comes first in the list, so a prefix match would wrongly answer "no".
  EXPECT_EQ("first", find_security_context(attributes));
  EXPECT_EQ(std::nullopt, find_security_context({{"security.SELINUX", "no"}}));
}

// A name that is not UTF-8 is still a path the system can answer for.
TEST(ExtendedAttributes, PathThatIsNotUtf8) {
  e2e::TempDir dir;
  const std::string path = dir / "bad\xff\xfe name";
  dir.write("bad\xff\xfe name");
  set_attribute(path, "user.k", "v");
  set_attribute(path, "security.selinux", "ctx");
  EXPECT_EQ((std::vector<ExtendedAttribute>{{"security.selinux", "ctx"}, {"user.k", "v"}}),
            sorted(read_extended_attributes(path)));
  EXPECT_EQ("ctx", entry_of(path).security_context());
}

// A link's own attributes are read, not its target's.
TEST(ExtendedAttributes, LinksAreNotFollowed) {
  e2e::TempDir dir;
  dir.write("target");
  dir.symlink("target", "link");
  set_attribute(dir / "target", "user.target", "t");
  // Linux refuses user attributes on symbolic links, so the link gets one from the trusted
  // namespace, which needs a privileged process.
  set_attribute(dir / "link", "trusted.link", "l");
  EXPECT_EQ((std::vector<ExtendedAttribute>{{"trusted.link", "l"}}),
            read_extended_attributes(dir / "link"));
  const FileEntry link = entry_of(dir / "link");
  EXPECT_EQ((std::vector<ExtendedAttribute>{{"trusted.link", "l"}}), link.extended_attributes());
  // The target record has the attributes of the path the link leads to.
  EXPECT_EQ((std::vector<ExtendedAttribute>{{"user.target", "t"}}),
            link.follow_link().target().extended_attributes());
}

// Examined for its attributes, a record answers from what was read then; otherwise the
// getter reads them, with the same answer.
TEST(ExtendedAttributes, ExaminedOrAskedGivesTheSameAnswer) {
  e2e::TempDir dir;
  dir.write("f");
  set_attribute(dir / "f", "user.a", "1");
  set_attribute(dir / "f", "user.b", "2");
  // Examined before the counter below exists, so its reads are not counted.
  const FileEntry examined = examine(entry_of(dir / "f"), {.extended_attributes = true});
  const FileEntry asked = entry_of(dir / "f");
  const CountedIo counted;
  EXPECT_EQ(2u, examined.extended_attributes().size());
  // The getter above has already run, so zero calls means that it answered from the stored list.
  EXPECT_EQ(0u, counted.attribute_calls());
  EXPECT_EQ(examined.extended_attributes(), asked.extended_attributes());
  // The comparison just made forced the unexamined record to read from disk.
  EXPECT_LT(0u, counted.attribute_calls());
  // Without attributes asked for, examining reads none.
  const CountedIo examining;
  (void)examine(entry_of(dir / "f"), {});
  // This counter starts at its own creation and so leaves out the reads made for asked.
  EXPECT_EQ(0u, examining.attribute_calls());
}

TEST(TrimNulSuffix, Cases) {
  // Lengths are given wherever a literal holds a NUL. In the last case c3 opens a two-byte
  // sequence that "(" cannot complete, so only c3 is replaced and the bracket stays.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {std::string("\0\0", 2), ""},
      {std::string("a\0", 2), "a"},
      {std::string("a\0b\0", 4), std::string("a\0b", 3)},
      {"\xc3(", "\xef\xbf\xbd("},
  };
  for (const auto& [bytes, text] : cases)
    EXPECT_EQ(text, trim_nul_suffix(bytes));
}

}  // namespace
}  // namespace kiv::fs
