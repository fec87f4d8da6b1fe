// Fetching and reading the release list.
#include "release/release.h"

#include <nlohmann/json.hpp>

#include "base/logger.h"
#include "net/http_client.h"

namespace tavo {

std::string ReleaseSource::ListUrl() const {
  return "https://" + host + "/repos/brinkol/tavo/releases";
}

std::vector<Release> ParseReleaseList(std::string_view body) {
  nlohmann::json list = nlohmann::json::parse(body, nullptr, false);
  if (!list.is_array())
    return {};
  std::vector<Release> releases;
  for (const nlohmann::json& entry : list) {
    if (!entry.is_object())
      return {};
    Release release;
    // A member of the wrong kind makes the whole list unreadable; a null leaves the default.
    auto text = [&](const char* key, std::string& field) {
      auto found = entry.find(key);
      if (found == entry.end() || found->is_null())
        return true;
      if (!found->is_string())
        return false;
      field = found->get<std::string>();
      return true;
    };
    auto pre = entry.find("prerelease");
    bool pre_ok = pre == entry.end() || pre->is_null() || pre->is_boolean();
    if (!text("html_url", release.Url) || !text("tag_name", release.TagName) || !pre_ok)
      return {};
    release.Pre = pre != entry.end() && pre->is_boolean() && pre->get<bool>();
    releases.push_back(std::move(release));
  }
  return releases;
}

Result<Release> PickRelease(const std::vector<Release>& releases) {
  for (const Release& release : releases) {
    if (!release.Pre)
      return release;
  }
  return Error{"Error fetching releases"};
}

Result<Release> CheckRelease(const ReleaseSource& source) {
  auto reply = HttpGet({.url = source.ListUrl(),
                        .ca_file = source.ca_file,
                        .connect_timeout = source.connect_timeout,
                        .total_timeout = source.total_timeout,
                        // A page of releases, each with its notes.
                        .reply_limit = 8 * kDefaultReplyLimit});
  if (!reply) {
    Log(reply.error());
    return Error{reply.error()};
  }
  return PickRelease(ParseReleaseList(reply.value().body));
}

}  // namespace tavo
