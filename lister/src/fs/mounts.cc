// The mount table.
#include "fs/mounts.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <vector>

#include "fs/file.h"
#include "fs/path.h"
#include "text/utf8.h"

namespace kiv::fs {

namespace {

// Ends at "by-" so that it matches by-uuid, by-label and the other link directories alike.
constexpr std::string_view kDeviceLinkPrefix = "/dev/disk/by-";

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Runs of blanks count as one separator, so "  a \t b " gives "a" and "b", and a blank line gives
// no fields. The views point into `line`, whose text must outlive them.
std::vector<std::string_view> split_fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t pos = 0;
  while (pos < line.size()) {
    while (pos < line.size() && is_blank(line[pos]))
      ++pos;
    const std::size_t start = pos;
    while (pos < line.size() && !is_blank(line[pos]))
      ++pos;
    if (pos > start)
      fields.push_back(line.substr(start, pos - start));
  }
  return fields;
}

bool is_octal(char c) {
  return c >= '0' && c <= '7';
}

// The list writes a blank, tab, newline or backslash inside a field as a backslash and three
// octal digits.
std::optional<std::string> decode_escapes(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\') {
      out += field[i];
      continue;
    }
    // Too few characters after the backslash, or one that is not octal, rejects the whole field.
    if (i + 3 >= field.size() || !is_octal(field[i + 1]) || !is_octal(field[i + 2]) ||
        !is_octal(field[i + 3]))
      return std::nullopt;
    // "\040" gives 4 * 8 = 32, a blank; "\134" gives 64 + 24 + 4 = 92, a backslash. "\777" gives
    // 511, which does not fit a byte and is refused.
    const int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
    if (value > 0xFF)
      return std::nullopt;
    out += static_cast<char>(value);
    // Skips the three digits; the loop's own step passes the backslash.
    i += 3;
  }
  return out;
}

// from_chars refuses an empty field, a minus sign and an overflow for this type; comparing `end`
// also refuses trailing characters, as in "1x".
bool is_number(std::string_view field) {
  unsigned long long value = 0;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  return error == std::errc() && end == field.data() + field.size();
}

}  // namespace

// Normalizes the path just as insert does, or the keys would not meet. The pointer leads into the
// table and is valid only while the table keeps that entry.
const MountEntry* MountTable::find(std::string_view path) const {
  const auto found = entries_.find(normalized_path(path));
  return found == entries_.end() ? nullptr : &found->second;
}

void MountTable::insert(const std::string& mount_point, MountEntry entry) {
  entries_.insert_or_assign(normalized_path(mount_point), std::move(entry));
}

std::optional<std::string> resolve_device_link(const std::string& link) {
  return canonical_path(link.c_str());
}

// Entries gather in a vector and reach the table only after the last line has passed, so no fault
// can leave a partial table.
MountTable parse_mount_list(std::string_view contents, const DeviceResolver& resolve) {
  std::vector<MountEntry> entries;
  std::size_t pos = 0;
  while (pos < contents.size()) {
    std::size_t end = contents.find('\n', pos);
    if (end == std::string_view::npos)
      end = contents.size();
    const std::string_view line = contents.substr(pos, end - pos);
    pos = end + 1;
    if (!utf8::is_valid(line))
      return {};
    const std::vector<std::string_view> fields = split_fields(line);
    // Testing for no fields first is what makes reading fields[0][0] valid.
    if (fields.empty() || fields[0][0] == '#')
      continue;
    if (fields.size() < 4 || fields.size() > 6)
      return {};
    for (std::size_t i = 4; i < fields.size(); ++i) {
      if (!is_number(fields[i]))
        return {};
    }
    std::optional<std::string> source = decode_escapes(fields[0]);
    std::optional<std::string> mount_point = decode_escapes(fields[1]);
    std::optional<std::string> fs_type = decode_escapes(fields[2]);
    // The options are decoded only to check their escapes; the text is dropped.
    if (!source || !mount_point || !fs_type || !decode_escapes(fields[3]))
      return {};
    // A second check is needed after decoding: "\377" is plain ASCII in the line but becomes the
    // byte 0xFF.
    if (!utf8::is_valid(*source) || !utf8::is_valid(*mount_point) || !utf8::is_valid(*fs_type))
      return {};
    if (source->starts_with(kDeviceLinkPrefix)) {
      source = resolve(*source);
      if (!source)
        return {};
    }
    entries.push_back({std::move(*mount_point), std::move(*fs_type), std::move(*source)});
  }
  MountTable table;
  for (MountEntry& entry : entries) {
    // The key is copied first because insert takes it by reference, and moving the entry would
    // empty the string it refers to.
    const std::string key = entry.mount_point;
    // A resolved device path has not been through the UTF-8 checks above, so it is converted here.
    entry.source = utf8::to_lossy(entry.source);
    table.insert(key, std::move(entry));
  }
  return table;
}

MountTable read_mount_table(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return {};
  std::string contents;
  char buffer[8192];
  // Reads until read returns 0. An interrupted call is repeated; another error discards what was
  // read so far.
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      close(fd);
      return {};
    }
    if (n == 0)
      break;
    contents.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return parse_mount_list(contents);
}

const MountTable& LazyMountTable::get() const {
  // call_once makes other callers wait and makes the finished table visible to them, which is why
  // the return below needs no lock. A given table skips the reading.
  std::call_once(once_, [this] {
    if (!given_)
      table_ = read_mount_table(path_);
  });
  return table_;
}

}  // namespace kiv::fs
