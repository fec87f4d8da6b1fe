// Extended attributes of a file and its security context.
#include "fs/xattr.h"

#include <sys/types.h>
#include <sys/xattr.h>

#include <cerrno>

#include "fs/io_counts.h"
#include "fs/io_error.h"
#include "text/escape.h"
#include "text/logger.h"
#include "text/utf8.h"

namespace kiv::fs {

namespace {

constexpr const char* kSecurityLabel = "security.selinux";

// Reading fills a buffer of the size just asked for; the returned length, not that size, says
// how much of it is the value, since the value may have shrunk in between.
IoResult<std::string> read_value(const std::string& path, const char* name, std::size_t size) {
  // The size must be above zero, which both callers check first: given an empty buffer, lgetxattr
  // reports the length instead of reading the value.
  std::string buffer(size, '\0');
  count_io(IoCall::ReadAttribute);
  const ssize_t read = lgetxattr(path.c_str(), name, buffer.data(), buffer.size());
  // A value that has outgrown the buffer since it was measured ends up here too, as ERANGE.
  if (read < 0)
    return fail(IoError::from_errno(errno));
  buffer.resize(static_cast<std::size_t>(read));
  return buffer;
}

IoResult<std::vector<ExtendedAttribute>> list_attributes(const std::string& path) {
  count_io(IoCall::ListAttributes);
  const ssize_t size = llistxattr(path.c_str(), nullptr, 0);
  if (size < 0) {
    // A file system without attributes has none to show; that is not worth a log line.
    if (errno == ENOTSUP)
      return std::vector<ExtendedAttribute>{};
    return fail(IoError::from_errno(errno));
  }
  // An empty list says there is no security label either: the system lists the label with
  // the other attributes whenever it has one, so it is not asked for on its own.
  if (size == 0)
    return std::vector<ExtendedAttribute>{};
  std::string names(static_cast<std::size_t>(size), '\0');
  count_io(IoCall::ListAttributes);
  const ssize_t listed = llistxattr(path.c_str(), names.data(), names.size());
  if (listed < 0)
    return fail(IoError::from_errno(errno));
  names.resize(static_cast<std::size_t>(listed));

  std::vector<ExtendedAttribute> attributes;
  std::size_t start = 0;
  while (start < names.size()) {
    std::size_t end = names.find('\0', start);
    if (end == std::string::npos)
      end = names.size();
    const std::string name = names.substr(start, end - start);
    start = end + 1;
    if (name.empty())
      continue;
    count_io(IoCall::ReadAttribute);
    const ssize_t value_size = lgetxattr(path.c_str(), name.c_str(), nullptr, 0);
    if (value_size <= 0) {
      attributes.push_back({trim_nul_suffix(name), ""});
      continue;
    }
    IoResult<std::string> value =
        read_value(path, name.c_str(), static_cast<std::size_t>(value_size));
    if (!value)
      return fail(value.error());
    attributes.push_back({trim_nul_suffix(name), trim_nul_suffix(value.value())});
  }
  return attributes;
}

}  // namespace

std::vector<ExtendedAttribute> read_extended_attributes(const std::string& path) {
  IoResult<std::vector<ExtendedAttribute>> attributes = list_attributes(path);
  if (attributes)
    return std::move(attributes).value();
  if (log::enabled(log::Level::Error)) {
    log::error("kiv::fs::file", "Error looking up extended attributes for {}: {}",
               text::escaped_text(path), attributes.error().text());
  }
  return {};
}

std::string trim_nul_suffix(std::string_view bytes) {
  // NUL is valid UTF-8 and survives the conversion, so the loop below can strip the trailing ones
  // while inner ones stay.
  std::string text = utf8::to_lossy(bytes);
  while (!text.empty() && text.back() == '\0')
    text.pop_back();
  return text;
}

// The view lasts only as long as the list it points into. A label with an empty value gives an
// empty view, which is not the same as nullopt.
std::optional<std::string_view> find_security_context(
    const std::vector<ExtendedAttribute>& attributes) {
  for (const ExtendedAttribute& attribute : attributes) {
    if (attribute.name == kSecurityLabel)
      return attribute.value;
  }
  return std::nullopt;
}

}  // namespace kiv::fs
