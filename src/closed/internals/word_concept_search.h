#ifndef QUADMINE_CLOSED_INTERNALS_WORD_CONCEPT_SEARCH_H_
#define QUADMINE_CLOSED_INTERNALS_WORD_CONCEPT_SEARCH_H_

// Close-by-One over a context of at most 64 objects and 64 attributes held
// as words: step 3 of the exact mode for the small units.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "closed/internals/bitset_concept_search.h"
#include "closed/internals/sparse_context.h"

namespace quadmine_closed {

// Close-by-One over a context of at most 64 objects and 64 attributes,
// each extent, intent, row and column one word: the small units that most
// of a sparse base's step 3 is made of. It visits what BitsetConceptSearch::run
// visits with the same arguments, in the same order, with nothing to set
// up beyond the rows and columns.
class WordConceptSearch {
 public:
  static bool fits(size_t objects, size_t attributes) { return objects <= 64 && attributes <= 64; }

  // Starts an empty context of this shape, which must fit.
  void reset(size_t objects, size_t attributes) {
    objects_ = objects;
    attributes_ = attributes;
    std::fill(rows_.begin(), rows_.begin() + static_cast<std::ptrdiff_t>(objects), 0);
    std::fill(columns_.begin(), columns_.begin() + static_cast<std::ptrdiff_t>(attributes), 0);
  }

  // Adds the pair (object, attribute) to the context.
  void add(Id object, Id attribute) {
    rows_[object] |= uint64_t{1} << attribute;
    columns_[attribute] |= uint64_t{1} << object;
  }

  // The attributes of `object`.
  uint64_t row(Id object) const { return rows_[object]; }

  // As BitsetConceptSearch::run.
  template <class Visit>
  void run(size_t min_objects, Visit& visit, uint64_t& nodes, const std::vector<uint64_t>* object_masks = nullptr,
           uint64_t forbidden = 0, SubtreeTest* test = nullptr) {
    if (objects_ == 0 || objects_ < min_objects) return;
    min_objects_ = std::max<size_t>(min_objects, 1);
    object_masks_ = forbidden != 0 ? object_masks : nullptr;
    forbidden_ = forbidden;
    test_ = test;
    const uint64_t extent = objects_ == 64 ? ~uint64_t{0} : (uint64_t{1} << objects_) - 1;
    const uint64_t intent = closure(extent);
    if (test_ != nullptr && !passes_test(extent, intent)) return;
    descend(extent, intent, 0, visit, nodes);
  }

 private:
  // The attributes that every object of the non-empty `extent` has.
  uint64_t closure(uint64_t extent) const {
    uint64_t shared = ~uint64_t{0};
    for (uint64_t bits = extent; bits != 0; bits &= bits - 1) shared &= rows_[static_cast<size_t>(std::countr_zero(bits))];
    return shared;
  }

  static void ids_of(uint64_t set, IdVector& ids) {
    ids.clear();
    for (; set != 0; set &= set - 1) ids.push_back(static_cast<Id>(std::countr_zero(set)));
  }

  // Whether some forbidden bit is in the masks of every object of `set`.
  bool vetoed(uint64_t set) const {
    uint64_t shared = forbidden_;
    for (; set != 0 && shared != 0; set &= set - 1) {
      shared &= (*object_masks_)[static_cast<size_t>(std::countr_zero(set))];
    }
    return shared != 0;
  }

  bool passes_test(uint64_t extent, uint64_t intent) {
    ids_of(extent, test_ids_);
    return test_->viable(test_ids_, static_cast<size_t>(std::popcount(intent)));
  }

  template <class Visit>
  void descend(uint64_t extent, uint64_t intent, size_t first, Visit& visit, uint64_t& nodes) {
    ++nodes;
    ids_of(extent, extent_ids_);
    ids_of(intent, intent_ids_);
    visit(extent_ids_, intent_ids_);
    if (first >= attributes_) return;
    // Only the attributes of some object of the extent can generate a child.
    uint64_t seen = 0;
    for (uint64_t bits = extent; bits != 0; bits &= bits - 1) seen |= rows_[static_cast<size_t>(std::countr_zero(bits))];
    for (uint64_t candidates = seen & ~intent & (~uint64_t{0} << first); candidates != 0;
         candidates &= candidates - 1) {
      const auto j = static_cast<size_t>(std::countr_zero(candidates));
      const uint64_t bit = uint64_t{1} << j;
      const uint64_t child = extent & columns_[j];
      if ((min_objects_ > 1 && static_cast<size_t>(std::popcount(child)) < min_objects_) ||
          (object_masks_ != nullptr && vetoed(child))) {
        continue;
      }
      const uint64_t child_intent = closure(child);
      // Canonical when the closure adds no attribute below j.
      if ((child_intent & ~intent & (bit - 1)) != 0) continue;
      if (test_ != nullptr && !passes_test(child, child_intent)) continue;
      descend(child, child_intent, j + 1, visit, nodes);
    }
  }

  size_t objects_ = 0;
  size_t attributes_ = 0;
  size_t min_objects_ = 1;
  const std::vector<uint64_t>* object_masks_ = nullptr;
  uint64_t forbidden_ = 0;
  SubtreeTest* test_ = nullptr;
  std::array<uint64_t, 64> rows_{};
  std::array<uint64_t, 64> columns_{};
  IdVector extent_ids_;
  IdVector intent_ids_;
  IdVector test_ids_;
};

}  // namespace quadmine_closed

#endif  // QUADMINE_CLOSED_INTERNALS_WORD_CONCEPT_SEARCH_H_
