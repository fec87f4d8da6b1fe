// The user and group database and its cache.
#include "output/users.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace kiv::output {

namespace {

// Entries larger than this are treated as missing: no database entry of a real system comes
// near it, and a broken one must not make the lister allocate without bound.
constexpr std::size_t kMaxBuffer = std::size_t{1} << 20;

std::size_t initial_buffer(int name) {
  const long hint = sysconf(name);
  return hint > 0 ? std::min(static_cast<std::size_t>(hint), kMaxBuffer) : 1024;
}

// Runs a reentrant lookup (getpwuid_r or getgrgid_r), doubling its buffer while the call
// finds it too small, and copies the entry out of the buffer. A failed lookup is taken like a
// missing entry: the cell then shows the number.
template <typename Entry, typename Lookup, typename Copy>
auto reentrant_lookup(int size_hint, Lookup lookup, Copy copy)
    -> std::optional<decltype(copy(std::declval<const Entry&>()))> {
  std::vector<char> buffer(initial_buffer(size_hint));
  for (;;) {
    Entry entry{};
    Entry* found = nullptr;
    const int error = lookup(&entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE && buffer.size() < kMaxBuffer) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error != 0 || found == nullptr)
      return std::nullopt;
    return copy(entry);
  }
}

std::optional<UserRecord> system_user(std::uint32_t uid) {
  return reentrant_lookup<struct passwd>(
      _SC_GETPW_R_SIZE_MAX,
      [uid](struct passwd* entry, char* buffer, std::size_t size, struct passwd** found) {
        return getpwuid_r(uid, entry, buffer, size, found);
      },
      [](const struct passwd& entry) {
        return UserRecord{entry.pw_name ? entry.pw_name : "", entry.pw_gid};
      });
}

std::optional<GroupRecord> system_group(std::uint32_t gid) {
  return reentrant_lookup<struct group>(
      _SC_GETGR_R_SIZE_MAX,
      [gid](struct group* entry, char* buffer, std::size_t size, struct group** found) {
        return getgrgid_r(gid, entry, buffer, size, found);
      },
      [](const struct group& entry) {
        GroupRecord record{entry.gr_name ? entry.gr_name : "", {}};
        for (char** member = entry.gr_mem; member != nullptr && *member != nullptr; ++member)
          record.members.emplace_back(*member);
        return record;
      });
}

}  // namespace

UserDatabase UserDatabase::system() {
  return {system_user, system_group, [] { return static_cast<std::uint32_t>(getuid()); }};
}

const UserRecord* UsersCache::user(std::uint32_t uid) {
  auto found = users_.find(uid);
  if (found == users_.end())
    found = users_.emplace(uid, database_.user_by_id(uid)).first;
  return found->second ? &*found->second : nullptr;
}

const GroupRecord* UsersCache::group(std::uint32_t gid) {
  auto found = groups_.find(gid);
  if (found == groups_.end())
    found = groups_.emplace(gid, database_.group_by_id(gid)).first;
  return found->second ? &*found->second : nullptr;
}

std::uint32_t UsersCache::real_uid() {
  if (!real_uid_)
    real_uid_ = database_.real_uid();
  return *real_uid_;
}

bool user_in_group(const UserRecord* user, std::uint32_t gid, const GroupRecord& group) {
  if (user == nullptr)
    return false;
  return user->primary_gid == gid ||
         std::find(group.members.begin(), group.members.end(), user->name) != group.members.end();
}

}  // namespace kiv::output
