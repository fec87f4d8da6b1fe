// Quoting and escaping of texts: for messages, URL paths, URL query values and JSON strings;
// and the two small text helpers the readers share.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavo {

/// `text` in double quotes with backslash escapes, as option errors show a value: \a \b \f \n
/// \r \t \v \\ \", other control characters and invalid UTF-8 bytes as \xNN, C1 controls as
/// \u00NN; printable UTF-8 stays as it is.
std::string QuoteText(std::string_view text);

/// `text` as it may reach a terminal: control characters and invalid UTF-8 escaped as
/// QuoteText escapes them, everything else (backslashes and quotes too) as it is.
std::string EscapeControls(std::string_view text);

/// `text` escaped as a URL path: ASCII letters and digits, - _ . ~ and $ & + , / : ; = @ stay,
/// every other byte becomes % and two upper-case hexadecimal digits.
std::string EscapeUrlPath(std::string_view text);

/// `text` escaped as a URL query value: letters, digits, - _ . ~ stay, a blank becomes +,
/// every other byte % and two upper-case hexadecimal digits.
std::string EscapeQueryValue(std::string_view text);

/// `text` as the contents of a JSON string (without the quotes); invalid UTF-8 becomes U+FFFD.
std::string JsonStringContents(std::string_view text);

/// `host` as it stands in a URL: an IPv6 address in brackets, anything else as it is.
std::string UrlHost(std::string_view host);

/// `text` with the ASCII capitals lowered; every other byte as it is.
std::string Lower(std::string_view text);

/// The pieces of `text` between the `separator` characters, empty ones included: "a//b/"
/// gives "a", "", "b" and "". An empty text gives one empty piece.
std::vector<std::string_view> SplitAt(std::string_view text, char separator);

}  // namespace tavo
