// The user and group names of the owner columns: the system's database, asked at most once
// per id for the whole run through a cache.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kiv::output {

/// What the owner columns need of a user.
struct UserRecord {
  std::string name;  ///< bytes, as the database holds them
  std::uint32_t primary_gid = 0;
  bool operator==(const UserRecord&) const = default;
};

/// What the group column needs of a group.
struct GroupRecord {
  std::string name;                  ///< bytes
  std::vector<std::string> members;  ///< the member names, bytes
  bool operator==(const GroupRecord&) const = default;
};

/// The user and group database. A seam, so that tests can count and fake the lookups; the
/// cache is its only caller.
struct UserDatabase {
  std::function<std::optional<UserRecord>(std::uint32_t uid)> user_by_id;
  std::function<std::optional<GroupRecord>(std::uint32_t gid)> group_by_id;
  std::function<std::uint32_t()> real_uid;

  /// The system's: the reentrant lookups (getpwuid_r, getgrgid_r) and getuid.
  static UserDatabase system();
};

/// Whether `user` belongs to the group `gid`: it is the user's primary group, or the user's
/// name is among its members. False without a user.
bool user_in_group(const UserRecord* user, std::uint32_t gid, const GroupRecord& group);

/// Users and groups by id, found or not, and the real user id, each asked of the database
/// once and remembered for the rest of the run. A record, once there, never changes or moves.
/// Not locked itself: the listing environment hands it out under its lock.
class UsersCache {
 public:
  explicit UsersCache(UserDatabase database) : database_(std::move(database)) {}

  /// The user with `uid`, or null when there is none. Valid as long as the cache.
  const UserRecord* user(std::uint32_t uid);
  /// The group with `gid`, or null when there is none.
  const GroupRecord* group(std::uint32_t gid);
  /// The process's real user id.
  std::uint32_t real_uid();

 private:
  UserDatabase database_;
  std::unordered_map<std::uint32_t, std::optional<UserRecord>> users_;
  std::unordered_map<std::uint32_t, std::optional<GroupRecord>> groups_;
  std::optional<std::uint32_t> real_uid_;
};

}  // namespace kiv::output
