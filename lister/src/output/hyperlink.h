// Terminal hyperlinks (OSC 8) to local files: file://host/path.
#pragma once

#include <string>
#include <string_view>

namespace kiv::output {

/// `path` with every byte other than ASCII letters, digits, "-", ".", "_", "~" and "/"
/// written as "%" and two upper-case hexadecimal digits ("/tmp/a b" -> "/tmp/a%20b").
std::string percent_encode_path(std::string_view path);

/// The system's host name, asked each time; empty when the system refuses it, when it is
/// not UTF-8, or when it holds a control character (it goes inside an escape sequence).
std::string host_name();

/// The piece that opens a hyperlink: "\x1b]8;;file://" host, encoded path, "\x1b\\".
std::string hyperlink_start(std::string_view host, std::string_view absolute_path);

/// The piece that closes a hyperlink.
inline constexpr std::string_view kHyperlinkEnd = "\x1b]8;;\x1b\\";

}  // namespace kiv::output
