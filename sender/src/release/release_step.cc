// The release step.
#include "release/release_step.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/logger.h"
#include "base/text.h"
#include "base/version.h"

namespace tavo {

std::string ReleaseMarkerPath(const std::string& tmpdir) {
  return (tmpdir.empty() ? std::string("/tmp") : tmpdir) + "/tavo_release_checked";
}

bool ReleaseCheckDue(const std::string& marker, std::time_t now) {
  struct stat status {};
  if (::lstat(marker.c_str(), &status) != 0)
    return errno == ENOENT;
  return now - status.st_mtim.tv_sec > 24 * 60 * 60;
}

void RenewReleaseMarker(const std::string& marker) {
  // O_NONBLOCK keeps a planted FIFO from blocking the open.
  int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0)
    return;
  struct stat status {};
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode))
    ::futimens(fd, nullptr);
  ::close(fd);
}

void RunReleaseStep(const ReleaseSource& source, const std::string& marker, bool forced) {
  if (forced || ReleaseCheckDue(marker, std::time(nullptr))) {
    auto release = CheckRelease(source);
    if (!release) {
      Log(release.error());
    } else if (release.value().TagName != kAppVersion) {
      // The service's texts, as they may reach a terminal.
      Log("A new release is available on github:  " + EscapeControls(release.value().TagName));
      Log("You can download it from  " + EscapeControls(release.value().Url));
    }
  }
  RenewReleaseMarker(marker);
}

}  // namespace tavo
