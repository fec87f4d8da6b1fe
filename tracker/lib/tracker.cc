// The tracker registry.
#include "lib/tracker.h"

#include "lib/darwin.h"
#include "lib/linux.h"
#include "lib/logger.h"

namespace pelto {

void TrackerRegistry::RegisterTracker(const std::string& name, TrackerConstructor constructor) {
  if (constructors_.contains(name))
    Fatal("a tracker already exists with the name " + name);
  constructors_.emplace(name, std::move(constructor));
}

std::unique_ptr<Tracker> TrackerRegistry::NewTracker(const std::string& name) const {
  auto found = constructors_.find(name);
  if (found == constructors_.end())
    Fatal("no Tracker constructor has been registered with name " + name);
  return found->second();
}

const TrackerRegistry& Trackers() {
  static const TrackerRegistry registry = [] {
    TrackerRegistry r;
    // Every tracker registers in every build; the command layer picks the one of its system.
    r.RegisterTracker("darwin", NewDarwinTracker);
    r.RegisterTracker("linux", NewLinuxTracker);
    return r;
  }();
  return registry;
}

std::string BuildSystemName() {
#ifdef __APPLE__
  return "darwin";
#else
  return "linux";
#endif
}

}  // namespace pelto
