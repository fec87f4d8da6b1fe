// The release check: the newest published release from the code-hosting service's list.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tavo {

struct Release {
  std::string Url;      ///< The release's web page.
  std::string TagName;  ///< Its version tag.
  bool Pre = false;     ///< A pre-release.
};

/// Where the release list comes from.
struct ReleaseSource {
  std::string host = "api.github.com";  ///< The REST host (host or host:port).
  std::string ca_file;  ///< Certificates to trust instead of the system's; empty for those.
  /// A dead network must not stall start-up.
  std::chrono::milliseconds connect_timeout{3000};
  std::chrono::milliseconds total_timeout{5000};

  std::string ListUrl() const;
};

/// The releases in a reply body; empty when the body is not a JSON array of releases.
std::vector<Release> ParseReleaseList(std::string_view body);

/// The first entry that is not a pre-release, or "Error fetching releases".
Result<Release> PickRelease(const std::vector<Release>& releases);

/// Fetches the list and picks from it. A failed request is logged here and returned.
Result<Release> CheckRelease(const ReleaseSource& source);

}  // namespace tavo
