// The order of one directory's walk.
#include "fs/walk.h"

namespace kiv::fs {

std::vector<std::size_t> walk_order_of(const WalkRules& rules, std::vector<SortPlace>& places,
                                       WorkerPool& pool, std::vector<std::size_t>& first) {
  const SortSettings& sort = *rules.sort;
  std::vector<std::size_t> order = sorted_order(sort, places, &pool);
  // Returning here leaves `first` empty as the caller passed it, which `walked()` takes to mean
  // that the walk order is the order shown.
  if (!rules.listed_alone || !sorting_again_changes(sort, true))
    return order;
  std::vector<SortPlace> arranged;
  arranged.reserve(places.size());
  // The sort keys are moved out, so `places` must not be sorted or compared after this.
  for (const std::size_t i : order)
    arranged.push_back(std::move(places[i]));
  const std::vector<std::size_t> again = sorted_order(sort, arranged, &pool);
  std::vector<std::size_t> shown(again.size());
  // `again` holds positions in `arranged`, so `order` maps them back to entries: order {2,0,1} and
  // again {1,0,2} give shown {0,2,1}.
  for (std::size_t i = 0; i < again.size(); ++i)
    shown[i] = order[again[i]];
  first = std::move(order);
  return shown;
}

}  // namespace kiv::fs
