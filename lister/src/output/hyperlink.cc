// Host name and path encoding for file hyperlinks.
#include "output/hyperlink.h"

#include <unistd.h>

#include <climits>
#include <vector>

#include "text/escape.h"

namespace kiv::output {
namespace {

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string percent_encode_path(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (char ch : path) {
    auto c = static_cast<unsigned char>(ch);
    // Separators stay as they are: encoding them and turning every "%2F" back into "/"
    // comes to the same, since an encoded "%" never precedes "2F".
    if (unreserved(c) || c == '/') {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

std::string host_name() {
  long max = sysconf(_SC_HOST_NAME_MAX);
  std::vector<char> buffer(static_cast<std::size_t>(max > 0 ? max : HOST_NAME_MAX) + 1, '\0');
  if (gethostname(buffer.data(), buffer.size()) != 0)
    return {};
  std::string_view name(buffer.data(), buffer.size());
  name = name.substr(0, name.find('\0'));
  // Not UTF-8, or a control character that could end the escape sequence early.
  if (!text::needs_no_escaping(name))
    return {};
  return std::string(name);
}

std::string hyperlink_start(std::string_view host, std::string_view absolute_path) {
  std::string out = "\x1b]8;;file://";
  out.append(host);
  out.append(percent_encode_path(absolute_path));
  out.append("\x1b\\");
  return out;
}

}  // namespace kiv::output
