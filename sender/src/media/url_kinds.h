// Classification of the media argument: a video-site link, another URL, or a local file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavo {

/// A text parsed in request-URI form: an absolute URL or an absolute path.
struct RequestUri {
  std::string scheme;  ///< Empty for an absolute path.
  std::string host;    ///< As written, port included; empty without an authority.
  std::string path;    ///< Percent-decoded.
  std::string raw_query;
};

/// Parses `text` as a request URI; nothing when it is neither an absolute URL (a scheme of a
/// letter then letters, digits, + - ., and a colon) nor a path beginning with "/", or when it
/// holds control characters, a bad percent escape or a malformed host.
std::optional<RequestUri> ParseRequestUri(std::string_view text);

/// The first value of `key` in a URL query, decoded ("+" is a blank); nothing when absent.
std::optional<std::string> QueryValue(std::string_view raw_query, std::string_view key);

/// The video site's host names.
struct VideoSite {
  std::string short_host = "youtu.be";    ///< Short links: the id is the path.
  std::string main_host = "youtube.com";  ///< Also with "www."; the id is the "v" parameter.
};

struct VideoLink {
  std::string id;  ///< Possibly empty.
};

/// A link to the video site, with its video id; nothing for any other text.
std::optional<VideoLink> IsYoutubeURL(std::string_view text, const VideoSite& site = {});

/// Whether `text` is a URL with a scheme (handed to the media center unchanged). A text that
/// does not parse is not, and logs "not schemed".
bool IsOtherScheme(std::string_view text);

}  // namespace tavo
