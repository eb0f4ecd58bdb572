#ifndef QUADMINE_CLOSED_INTERNALS_CONCEPT_BOUNDS_H_
#define QUADMINE_CLOSED_INTERNALS_CONCEPT_BOUNDS_H_

// The size and area bounds of the exact search (ConceptConstraints'
// max_sizes and min_area, and the area floor of --top), by role, and the
// upper bounds on the area that a subtree of each step can still reach.
//
// Each step's subtree holds concepts whose sets it bounds as follows (see
// closed_miner.h for the steps):
//   - step 1, a node (E, A): every concept (A', B, C, D) below it has
//     A' ⊇ A and B x C x D ⊆ E, so |A'| is at most the a-set size of each
//     of its |B||C||D| triples;
//   - step 2, a node (P, B) of the outer set A: every concept (A, B', C, D)
//     below it has B' ⊇ B and C x D ⊆ P, so |B'| is at most the b-set size
//     of each of its |C||D| pairs;
//   - step 3, a node (X, Y) of the unit (A, B): every concept (X', Y') below
//     it has X' ⊆ X and Y' ⊇ Y, so |Y'| is at most the row size of each of
//     its |X'| objects.
// In each case the sets that only grow down the tree (A, B, Y) prune a
// subtree as soon as they pass their maximum size, and the area is at most
// what area_bound gives over the sizes of the items (triples, pairs,
// objects) of the node.

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "closed/closed_miner.h"
#include "closed/internals/relation.h"
#include "closed/internals/sparse_context.h"

namespace quadmine_closed {

// No bound on a size or a count.
inline constexpr uint64_t kUnbounded = std::numeric_limits<uint64_t>::max();

// Sizes of items added one by one, for the largest m * min(size_cap, s_m)
// over 1 <= m <= count_cap, where s_m is the m-th largest size added. When
// a box of m items is wanted and each item's size bounds the other factor
// of the area (as a triple's a-set bounds |A| of every box holding it), the
// m items of the box have sizes of at least that factor, so the m-th
// largest size does too: the result bounds the area of every such box.
class AreaBound {
 public:
  void add(uint64_t size);

  // The bound over the sizes added since the last call, which are then
  // forgotten; 0 when none were added. Saturates at 2^62.
  uint64_t take(uint64_t size_cap, uint64_t count_cap);

 private:
  std::vector<uint64_t> count_;  // size -> items of that size
  std::vector<uint64_t> sizes_;  // the sizes whose count is not 0
};

// Distinct elements among items, per coordinate, for the caps of a box:
// a box B x C x D inside items E has |B| at most the distinct b-elements of
// E, and likewise for the others.
class DistinctCounter {
 public:
  // Its memory, a word an element, is taken at the first count: every
  // thread's searches hold counters that only the maximum sizes use.
  explicit DistinctCounter(size_t elements) : elements_(elements) {}

  // Starts a new count.
  void start() {
    if (stamp_.size() != elements_) stamp_.assign(elements_, 0);
    ++round_;
    count_ = 0;
  }
  void add(Id element) {
    if (stamp_[element] != round_) {
      stamp_[element] = round_;
      ++count_;
    }
  }
  uint64_t count() const { return count_; }

 private:
  size_t elements_;
  std::vector<uint64_t> stamp_;
  uint64_t round_ = 0;
  uint64_t count_ = 0;
};

// The constraints of one run by role (0 = a .. 3 = d, see relation.h) and
// the area floor that --top publishes.
class SearchBounds {
 public:
  // `area_floor`, when given, holds 0 or the area that a concept must pass
  // to be wanted, and only rises; it must outlive the search.
  SearchBounds(const Relation& relation, const ConceptConstraints& constraints,
               const std::atomic<uint64_t>* area_floor);

  // False when no bound nor floor is set: the search then needs none of
  // the checks below.
  bool active() const { return active_; }

  // The largest size of role `role`'s set, kUnbounded when none.
  uint64_t max_size(size_t role) const { return max_size_[role]; }

  // The least area a concept must have to be wanted: the minimum area and,
  // with `with_floor`, one more than the floor read now. Without the floor
  // the answer depends on the constraints alone, so a pruning by it is the
  // same in every shard and thread.
  uint64_t needed_area(bool with_floor) const {
    if (!with_floor || area_floor_ == nullptr) return min_area_;
    const uint64_t floor = area_floor_->load(std::memory_order_relaxed);
    return floor == 0 ? min_area_ : std::max(min_area_, floor + 1);
  }

  // Whether a concept of these set sizes (by role) is within the bounds
  // and reaches the needed area.
  bool wanted(const std::array<size_t, 4>& sizes, bool with_floor) const;

 private:
  std::array<uint64_t, 4> max_size_{};
  uint64_t min_area_ = 0;
  const std::atomic<uint64_t>* area_floor_ = nullptr;
  bool active_ = false;
};

}  // namespace quadmine_closed

#endif  // QUADMINE_CLOSED_INTERNALS_CONCEPT_BOUNDS_H_
