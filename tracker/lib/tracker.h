// The interface of a platform tracker, and the registry that finds one by name.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "lib/data.h"
#include "lib/result.h"

namespace pelto {

/// Samples a desktop. One implementation per platform, found through a TrackerRegistry.
class Tracker {
 public:
  virtual ~Tracker() = default;
  /// How to install or permit what the tracker needs; printed by `pelto dep`.
  virtual std::string Deps() const = 0;
  /// Samples the desktop now: a new snapshot, or the error of the first step that failed.
  virtual Result<Snapshot> Snap() = 0;
};

/// Builds a new tracker.
using TrackerConstructor = std::function<std::unique_ptr<Tracker>()>;

/// Tracker constructors by name.
class TrackerRegistry {
 public:
  /// Stores `constructor` under `name`. A name registered twice ends the process through
  /// the logger's fatal path ("a tracker already exists with the name NAME").
  void RegisterTracker(const std::string& name, TrackerConstructor constructor);

  /// A new tracker from the constructor stored under `name`. An unknown name ends the process
  /// through the logger's fatal path ("no Tracker constructor has been registered with name
  /// NAME").
  std::unique_ptr<Tracker> NewTracker(const std::string& name) const;

 private:
  std::map<std::string, TrackerConstructor, std::less<>> constructors_;
};

/// The registry of every tracker of the program, "darwin" and "linux", registered in every
/// build. Filled on the first call, only read afterwards.
const TrackerRegistry& Trackers();

/// The name of the tracker for the system the program was built for: "darwin" or "linux".
std::string BuildSystemName();

}  // namespace pelto
