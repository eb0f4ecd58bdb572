#include "closed/internals/concept_bounds.h"

#include <functional>

namespace quadmine_closed {

void AreaBound::add(uint64_t size) {
  if (size >= count_.size()) count_.resize(size + 1, 0);
  if (count_[size]++ == 0) sizes_.push_back(size);
}

uint64_t AreaBound::take(uint64_t size_cap, uint64_t count_cap) {
  // Over the sizes from the largest down, m runs through the items of at
  // least that size; within one size the product grows with m, so the
  // largest m of each size (capped) is the only one to try. Few sizes
  // differ, so only those are visited.
  std::sort(sizes_.begin(), sizes_.end(), std::greater<>());
  uint64_t best = 0;
  uint64_t at_least = 0;
  for (uint64_t size : sizes_) {
    at_least += count_[size];
    count_[size] = 0;
    best = std::max(best, saturating_product(std::min(at_least, count_cap), std::min(size, size_cap)));
  }
  sizes_.clear();
  return best;
}

SearchBounds::SearchBounds(const Relation& relation, const ConceptConstraints& constraints,
                           const std::atomic<uint64_t>* area_floor)
    : min_area_(static_cast<uint64_t>(constraints.min_area)), area_floor_(area_floor) {
  active_ = min_area_ > 0 || area_floor_ != nullptr;
  for (size_t role = 0; role < 4; ++role) {
    const int64_t bound = constraints.max_sizes[static_cast<size_t>(relation.dimension_of_role[role])];
    max_size_[role] = bound > 0 ? static_cast<uint64_t>(bound) : kUnbounded;
    active_ = active_ || bound > 0;
  }
}

bool SearchBounds::wanted(const std::array<size_t, 4>& sizes, bool with_floor) const {
  uint64_t area = 1;
  for (size_t role = 0; role < 4; ++role) {
    if (sizes[role] > max_size_[role]) return false;
    area = saturating_product(area, sizes[role]);
  }
  return area >= needed_area(with_floor);
}

}  // namespace quadmine_closed
