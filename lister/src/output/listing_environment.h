// What every details table of the run shares: the locale's number separators and time texts,
// and the cache of user and group names. Built once for the run, then read by all threads;
// only the cache changes, and only under its lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "options/locale.h"
#include "output/time_format.h"
#include "output/users.h"

namespace kiv::output {

/// The locale's decimal point and thousands separator, as UTF-8.
struct NumberSeparators {
  std::string decimal = ".";
  std::string thousands = ",";  ///< may be empty: numbers are then not visibly grouped
  bool operator==(const NumberSeparators&) const = default;
};

/// The separators of the locale that `names` name (see `LocaleTexts`); "." and "," when no
/// locale can be made from them. The POSIX locale gives "." and an empty thousands separator.
NumberSeparators read_number_separators(const options::LocaleNames& names);

class UsersCacheGuard;

class ListingEnvironment {
 public:
  ListingEnvironment(NumberSeparators separators, UserDatabase database, TimeTexts times = {});
  ListingEnvironment(const ListingEnvironment&) = delete;
  ListingEnvironment& operator=(const ListingEnvironment&) = delete;

  const std::string& decimal_separator() const { return separators_.decimal; }
  const std::string& thousands_separator() const { return separators_.thousands; }
  const NumberSeparators& separators() const { return separators_; }
  const TimeTexts& times() const { return times_; }

  /// The owner lookups of the cells, safe on any thread: the cache's answers, asked under its
  /// lock the first time a thread needs each one and then remembered by that thread, so that
  /// workers making the rows of one owner's files do not queue at the lock. A record lives as
  /// long as the environment; null when the database has no such user or group.
  const UserRecord* user(std::uint32_t uid) const;
  const GroupRecord* group(std::uint32_t gid) const;
  /// The process's real user id.
  std::uint32_t real_uid() const;

 private:
  friend UsersCacheGuard lock_users_cache(const ListingEnvironment& environment);

  const NumberSeparators separators_;
  const TimeTexts times_;
  // Tells this environment's answers apart in the threads' memos; never reused.
  const std::uint64_t serial_;
  mutable std::mutex users_lock_;
  mutable UsersCache users_;
};

/// Exclusive use of the users-and-groups cache; the lock is released when this goes away.
/// Held for one lookup, and no other lock is taken meanwhile.
class UsersCacheGuard {
 public:
  UsersCache& operator*() const { return cache_; }
  UsersCache* operator->() const { return &cache_; }

 private:
  friend UsersCacheGuard lock_users_cache(const ListingEnvironment& environment);
  UsersCacheGuard(std::mutex& lock, UsersCache& cache) : lock_(lock), cache_(cache) {}
  std::unique_lock<std::mutex> lock_;
  UsersCache& cache_;
};

/// Takes the cache's lock.
inline UsersCacheGuard lock_users_cache(const ListingEnvironment& environment) {
  return UsersCacheGuard(environment.users_lock_, environment.users_);
}

/// The environment of a run as things are now: the separators and time texts of the locale
/// that `names` name, the current year, and the system's user database.
std::shared_ptr<const ListingEnvironment> read_listing_environment(
    const options::LocaleNames& names);

}  // namespace kiv::output
