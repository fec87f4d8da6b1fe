// The listing environment of a run.
#include "output/listing_environment.h"

#include <array>
#include <atomic>
#include <optional>

#include "output/locale_texts.h"

namespace kiv::output {

NumberSeparators read_number_separators(const options::LocaleNames& names) {
  const std::optional<LocaleTexts> locale = LocaleTexts::from_names(names);
  if (!locale)
    return {};
  return {locale->text(RADIXCHAR), locale->text(THOUSEP)};
}

namespace {

std::atomic<std::uint64_t> next_serial{1};

// One thread's remembered answers: a few slots per kind, chosen by id. A slot belongs to the
// environment whose serial it holds; 0 is no environment.
struct Memo {
  std::uint64_t serial = 0;
  std::uint32_t id = 0;
  const void* record = nullptr;  ///< null: the database has no such entry
};
constexpr std::size_t kMemoSlots = 64;
thread_local std::array<Memo, kMemoSlots> user_memo;
thread_local std::array<Memo, kMemoSlots> group_memo;
thread_local Memo real_uid_memo;

// The record for `id` from `memo`, or else from `ask` (called under the cache's lock), which
// the slot then remembers.
template <typename Record, typename Ask>
const Record* remembered(std::array<Memo, kMemoSlots>& memo, std::uint64_t serial, std::uint32_t id,
                         Ask ask) {
  Memo& slot = memo[id % kMemoSlots];
  if (slot.serial != serial || slot.id != id)
    slot = {serial, id, ask()};
  return static_cast<const Record*>(slot.record);
}

}  // namespace

ListingEnvironment::ListingEnvironment(NumberSeparators separators, UserDatabase database,
                                       TimeTexts times)
    : separators_(std::move(separators)),
      times_(std::move(times)),
      serial_(next_serial.fetch_add(1, std::memory_order_relaxed)),
      users_(std::move(database)) {}

const UserRecord* ListingEnvironment::user(std::uint32_t uid) const {
  return remembered<UserRecord>(user_memo, serial_, uid,
                                [&] { return lock_users_cache(*this)->user(uid); });
}

const GroupRecord* ListingEnvironment::group(std::uint32_t gid) const {
  return remembered<GroupRecord>(group_memo, serial_, gid,
                                 [&] { return lock_users_cache(*this)->group(gid); });
}

std::uint32_t ListingEnvironment::real_uid() const {
  if (real_uid_memo.serial != serial_)
    real_uid_memo = {serial_, lock_users_cache(*this)->real_uid(), nullptr};
  return real_uid_memo.id;
}

std::shared_ptr<const ListingEnvironment> read_listing_environment(
    const options::LocaleNames& names) {
  return std::make_shared<const ListingEnvironment>(read_number_separators(names),
                                                    UserDatabase::system(), read_time_texts(names));
}

}  // namespace kiv::output
