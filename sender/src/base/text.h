// Quoting and escaping of texts: for messages, URL paths, URL query values and JSON strings.
#pragma once

#include <string>
#include <string_view>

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

}  // namespace tavo
