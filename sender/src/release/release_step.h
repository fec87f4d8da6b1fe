// The once-a-day release step: the marker file in the temporary directory and the notice of
// a newer release.
#pragma once

#include <ctime>
#include <string>

#include "release/release.h"

namespace tavo {

/// The marker's path: `tmpdir` (the TMPDIR variable; "/tmp" when empty), "/" and
/// "tavo_release_checked".
std::string ReleaseMarkerPath(const std::string& tmpdir);

/// Whether the check is due: the marker is missing, or its modification time lies more than
/// a day before `now`. A marker that cannot be looked up for another reason counts as fresh.
bool ReleaseCheckDue(const std::string& marker, std::time_t now);

/// Renews the marker's modification time, creating it empty when missing. Never follows a
/// link and never truncates: the directory is shared with other users. Failures are ignored.
void RenewReleaseMarker(const std::string& marker);

/// Runs the step: checks when due (or when `forced`), logs a newer release or the failure,
/// then renews the marker.
void RunReleaseStep(const ReleaseSource& source, const std::string& marker, bool forced);

}  // namespace tavo
