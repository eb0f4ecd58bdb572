#ifndef QUADMINE_CLOSED_INTERNALS_SPARSE_CONTEXT_H_
#define QUADMINE_CLOSED_INTERNALS_SPARSE_CONTEXT_H_

// The exact mode's building blocks: dense identifiers, a sparse binary
// context (objects with sorted rows of attributes) and the set operations
// its closures are made of.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quadmine_closed {

// A dense identifier of an element, an object or an attribute: 0, 1, 2, ...
using Id = uint32_t;
// Dense identifiers, ascending wherever a set is meant.
using IdVector = std::vector<Id>;

// Product that stops growing at 2^62, so comparisons with counts stay right.
inline uint64_t saturating_product(uint64_t x, uint64_t y) {
  constexpr uint64_t kCap = uint64_t{1} << 62;
  if (x == 0 || y == 0) return 0;
  if (x > kCap / y) return kCap;
  return std::min(kCap, x * y);
}

// Where a row starts among the items of a context: 32 bits, like the
// identifiers, since the items of a context never outnumber its objects
// by far and a 4-byte start per object halves what 8 bytes would take
// (the largest context, the relation's a-sets, holds one row a triple).
// A context of 2^32 items or more cannot be made (see relation.h).
using ItemIndex = uint32_t;

// Objects with sorted rows of attributes, attributes in [0, num_attributes).
struct SparseContext {
  Id num_attributes = 0;
  std::vector<ItemIndex> row_start{0};
  IdVector items;

  Id num_objects() const { return static_cast<Id>(row_start.size() - 1); }
  std::span<const Id> row(Id object) const {
    return {items.data() + row_start[object], items.data() + row_start[object + 1]};
  }
};

// Keeps in `set` the elements also in the sorted `other`. A short `set`
// against a long row is looked up element by element, which is what the
// closures mostly meet: a few shared attributes against long rows.
inline void intersect_in_place(IdVector& set, std::span<const Id> other) {
  size_t out = 0;
  if (set.size() * 16 < other.size()) {
    const Id* from = other.data();
    const Id* end = other.data() + other.size();
    for (Id x : set) {
      from = std::lower_bound(from, end, x);
      if (from == end) break;
      if (*from == x) set[out++] = x;
    }
    set.resize(out);
    return;
  }
  size_t j = 0;
  for (size_t i = 0; i < set.size() && j < other.size();) {
    if (set[i] < other[j]) {
      ++i;
    } else if (other[j] < set[i]) {
      ++j;
    } else {
      set[out++] = set[i];
      ++i;
      ++j;
    }
  }
  set.resize(out);
}

}  // namespace quadmine_closed

#endif  // QUADMINE_CLOSED_INTERNALS_SPARSE_CONTEXT_H_
