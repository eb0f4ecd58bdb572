/*
 * Keeps the concepts of largest area among those it is given, then passes them on in arrival
 * order. A bounded heap has its smallest area in front, so one comparison refuses a newcomer once
 * it is full. That front area is also published as a floor. Call finish after the last take, since
 * it empties the heap.
 */
#include "closed/internals/top_concepts.h"

#include <algorithm>
#include <array>

#include "closed/internals/sparse_context.h"

namespace quadmine_closed {

TopConcepts::TopConcepts(uint64_t keep, ConceptSink& sink) : keep_(keep), sink_(sink) {}

void TopConcepts::take(std::span<const int32_t> users, std::span<const int32_t> tags,
                       std::span<const int32_t> resources, std::span<const int32_t> values, uint64_t absent) {
  const std::array<std::span<const int32_t>, 4> sets{users, tags, resources, values};
  uint64_t area = 1;
  for (const auto& set : sets) area = saturating_product(area, set.size());
  const uint64_t position = taken_++;
  // A later concept wins only by a larger area.
  if (held_.size() == keep_ && area <= held_.front().area) return;
  Held held{area, position, absent, {}, {}};
  for (size_t k = 0; k < 4; ++k) {
    held.sizes[k] = static_cast<uint32_t>(sets[k].size());
    // The four sets lie end to end in ids; sizes lets finish cut them apart again.
    held.ids.insert(held.ids.end(), sets[k].begin(), sets[k].end());
  }
  if (held_.size() == keep_) {
    std::pop_heap(held_.begin(), held_.end(), better);
    held_.back() = std::move(held);
  } else {
    held_.push_back(std::move(held));
  }
  std::push_heap(held_.begin(), held_.end(), better);
  // Until the heap is full, no area is refused, so no floor is published. Keeping 2 of areas 12,
  // 30, 8, 20 stores 12, then 20.
  if (held_.size() == keep_) floor_.store(held_.front().area, std::memory_order_relaxed);
}

uint64_t TopConcepts::finish() {
  std::sort(held_.begin(), held_.end(), [](const Held& x, const Held& y) { return x.position < y.position; });
  for (const Held& held : held_) {
    std::array<std::span<const int32_t>, 4> sets;
    size_t at = 0;
    for (size_t k = 0; k < 4; ++k) {
      sets[k] = std::span<const int32_t>(held.ids.data() + at, held.sizes[k]);
      at += held.sizes[k];
    }
    sink_.take(sets[0], sets[1], sets[2], sets[3], held.absent);
  }
  const uint64_t handed = held_.size();
  std::vector<Held>().swap(held_);
  return handed;
}

}  // namespace quadmine_closed
