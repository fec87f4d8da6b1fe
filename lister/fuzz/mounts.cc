// The mount-list parser on any contents, with device links resolved by a stand-in.
//
// Input: the contents of a mount list, as /proc/mounts gives it.
//
// Expected: the table is built or left empty whatever the contents, and every entry holds
// text. When it is not empty, the mount point of every line is found in it, also with a
// trailing or doubled "/"; without escapes in the list, the entry found has the type of the
// last line for that mount point.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fs/mounts.h"
#include "fs/path.h"
#include "fuzz/fuzz.h"
#include "text/utf8.h"

namespace {

// Links under /dev/disk/by-... that end in "x" do not resolve; the others name a device
// after their last "/", as bytes that need not be text.
std::optional<std::string> resolve(const std::string& link) {
  if (link.ends_with('x'))
    return std::nullopt;
  return "/dev/" + link.substr(link.rfind('/') + 1);
}

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The first three fields of a line, or fewer when it has fewer.
std::vector<std::string_view> first_fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t pos = 0;
  while (fields.size() < 3) {
    while (pos < line.size() && is_blank(line[pos]))
      ++pos;
    if (pos == line.size())
      break;
    const std::size_t start = pos;
    while (pos < line.size() && !is_blank(line[pos]))
      ++pos;
    fields.push_back(line.substr(start, pos - start));
  }
  return fields;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view contents = fuzz::as_text(data, size);
  const kiv::fs::MountTable table = kiv::fs::parse_mount_list(contents, resolve);
  if (table.empty())
    return 0;

  const bool escapes = contents.find('\\') != std::string_view::npos;
  std::map<std::string, std::string_view> last_type;  // by normalized mount point
  std::size_t lines = 0;
  for (const std::string_view line : fuzz::split(contents, '\n')) {
    ++lines;
    const std::vector<std::string_view> fields = first_fields(line);
    if (fields.size() < 3 || fields[0].starts_with('#') || fields[1].find('\\') != fields[1].npos)
      continue;
    const std::string mount_point(fields[1]);
    const kiv::fs::MountEntry* entry = table.find(mount_point);
    FUZZ_CHECK(entry != nullptr, "line " + std::to_string(lines) + " is not in the table");
    FUZZ_CHECK(kiv::utf8::is_valid(entry->mount_point), fuzz::printable(entry->mount_point));
    FUZZ_CHECK(kiv::utf8::is_valid(entry->fs_type), fuzz::printable(entry->fs_type));
    FUZZ_CHECK(kiv::utf8::is_valid(entry->source), fuzz::printable(entry->source));
    FUZZ_CHECK(table.find(mount_point + "/") == entry);
    if (mount_point.starts_with('/'))
      FUZZ_CHECK(table.find("/" + mount_point) == entry || mount_point.starts_with("//"));
    last_type[kiv::fs::normalized_path(mount_point)] = fields[2];
  }
  FUZZ_CHECK(table.size() <= lines);
  if (!escapes) {
    for (const auto& [mount_point, type] : last_type)
      FUZZ_CHECK(table.find(mount_point)->fs_type == type, fuzz::printable(mount_point));
  }
  return 0;
}
