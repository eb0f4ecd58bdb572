#ifndef QUADMINE_PIPELINE_INTERNALS_SORTED_SETS_H_
#define QUADMINE_PIPELINE_INTERNALS_SORTED_SETS_H_

// Sorted copies of one set of every concept of a list, and the set tests by
// merge or binary search that they allow.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pipeline/internals/concept_list.h"
#include "pipeline/triconcept.h"

// The copies do not follow later changes of the concepts.
class SortedSets {
 public:
  SortedSets() = default;
  SortedSets(const std::vector<TriConcept>& concepts, IdSet TriConcept::*set);

  // The sorted set of concept `id`, which must be below the number of sets.
  IdSpan operator[](ConceptId id) const {
    const auto at = static_cast<std::size_t>(id);
    return {data_.data() + offsets_[at], offsets_[at + 1] - offsets_[at]};
  }

  // Appends a concept's set at the next id.
  void add(const IdSet& set);

 private:
  std::vector<std::size_t> offsets_{0};
  std::vector<int32_t> data_;
};

// True when every element of sorted `small` occurs in sorted `big`.
bool sorted_includes(IdSpan big, IdSpan small);

// True when `value` occurs in sorted `set`.
bool sorted_contains(IdSpan set, int32_t value);

// Appends to `out` the elements of `ordered` (in its order) that occur in
// sorted `set`: the intersection in the order of the first set.
void common_in_order(const IdSet& ordered, IdSpan set, IdSet& out);

// Replaces the content of `out` with the elements common to sorted `a` and
// sorted `b`, ascending. `out` must not alias either.
void sorted_intersection(IdSpan a, IdSpan b, IdSet& out);

// Replaces the content of `out` with the elements of sorted `set` that are
// not in sorted `removed`, ascending. `out` must not alias either.
void sorted_difference(IdSpan set, IdSpan removed, IdSet& out);

// A 64-bit summary of a set: one bit per identifier, by hash. Two sets
// that share an identifier have signatures that share a bit, and a set
// included in another has a signature included in the other's; the
// converse does not hold.
uint64_t set_signature(IdSpan set);

// Scrambles the bits of `x` (a 64-bit finaliser), for hashing integers.
uint64_t mix_hash(uint64_t x);

// A hash of a set's identifiers whatever their order: the same identifiers
// in any order hash alike.
uint64_t order_free_hash(IdSpan set);

// Returns `set` sorted.
IdSet sorted_copy(const IdSet& set);

#endif  // QUADMINE_PIPELINE_INTERNALS_SORTED_SETS_H_
