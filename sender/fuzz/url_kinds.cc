// The media argument's classification: request-URI parsing, the video-site links and the
// URLs with a scheme.
//
// Input: the media argument.
//
// Expected: what parses is what was written: a scheme that the text begins with, or a path
// that it begins with; the query as it stands at the text's end; a decoded path that, escaped
// again, parses back to itself. A video link names one of the site's hosts. Any text, made a
// video id of a short link or the "v" value of a main-domain link, comes back as the id.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/text.h"
#include "fuzz/fuzz.h"
#include "media/url_kinds.h"

namespace {

bool IsSchemeCharacter(char c, bool first) {
  const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return letter || (!first && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
}

void CheckParsed(std::string_view text, const tavo::RequestUri& uri) {
  if (uri.scheme.empty()) {
    FUZZ_CHECK(text.starts_with('/'), fuzz::printable(text));
  } else {
    FUZZ_CHECK(text.starts_with(uri.scheme + ":"), fuzz::printable(text));
    for (size_t i = 0; i < uri.scheme.size(); ++i)
      FUZZ_CHECK(IsSchemeCharacter(uri.scheme[i], i == 0), fuzz::printable(uri.scheme));
  }
  if (!uri.raw_query.empty())
    FUZZ_CHECK(text.ends_with("?" + uri.raw_query), fuzz::printable(uri.raw_query));
  FUZZ_CHECK(tavo::IsOtherScheme(text) == !uri.scheme.empty());
  if (uri.path.starts_with('/')) {
    const std::string escaped = tavo::EscapeUrlPath(uri.path);
    std::optional<tavo::RequestUri> again = tavo::ParseRequestUri(escaped);
    FUZZ_CHECK(again && again->scheme.empty() && again->host.empty() && again->raw_query.empty() &&
                   again->path == uri.path,
               fuzz::printable(escaped));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  const tavo::VideoSite site;
  // A text that does not parse is not asked about its scheme here: that logs each time.
  if (std::optional<tavo::RequestUri> uri = tavo::ParseRequestUri(text))
    CheckParsed(text, *uri);
  if (tavo::IsYoutubeURL(text)) {
    std::optional<tavo::RequestUri> uri = tavo::ParseRequestUri(text);
    FUZZ_CHECK(uri && (uri->host == site.short_host || uri->host == site.main_host ||
                       uri->host == "www." + site.main_host),
               fuzz::printable(text));
  }
  (void)tavo::QueryValue(text, "v");

  const std::string short_link = "https://" + site.short_host + "/" + tavo::EscapeUrlPath(text);
  std::optional<tavo::VideoLink> link = tavo::IsYoutubeURL(short_link);
  FUZZ_CHECK(link && link->id == text, fuzz::printable(short_link));
  const std::string long_link =
      "https://www." + site.main_host + "/watch?x=1&v=" + tavo::EscapeQueryValue(text) + "&v=2";
  link = tavo::IsYoutubeURL(long_link);
  FUZZ_CHECK(link && link->id == text, fuzz::printable(long_link));
  return 0;
}
