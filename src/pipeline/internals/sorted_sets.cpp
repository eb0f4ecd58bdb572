/*
 * Packs sorted sets end to end in one array and provides the searches, merges and hashes used on
 * such views. Set k runs from offsets_[k] up to offsets_[k + 1], so sets {5, 2} and {9} give data
 * 2, 5, 9 and offsets 0, 2, 3. Adding a set may reallocate the array and invalidate views handed
 * out earlier.
 */
#include "pipeline/internals/sorted_sets.h"

#include <algorithm>

SortedSets::SortedSets(const std::vector<TriConcept>& concepts, IdSet TriConcept::*set) {
  offsets_.reserve(concepts.size() + 1);
  for (const TriConcept& c : concepts) add(c.*set);
}

void SortedSets::add(const IdSet& set) {
  const std::size_t start = data_.size();
  data_.insert(data_.end(), set.begin(), set.end());
  // Only the new tail is sorted; earlier sets keep their places.
  std::sort(data_.begin() + static_cast<std::ptrdiff_t>(start), data_.end());
  offsets_.push_back(data_.size());
}

bool sorted_includes(IdSpan big, IdSpan small) {
  if (small.size() > big.size()) return false;
  return std::includes(big.begin(), big.end(), small.begin(), small.end());
}

bool sorted_contains(IdSpan set, int32_t value) {
  return std::binary_search(set.begin(), set.end(), value);
}

void common_in_order(const IdSet& ordered, IdSpan set, IdSet& out) {
  for (int32_t v : ordered) {
    if (sorted_contains(set, v)) out.push_back(v);
  }
}

void sorted_intersection(IdSpan a, IdSpan b, IdSet& out) {
  out.clear();
  auto x = a.begin();
  auto y = b.begin();
  while (x != a.end() && y != b.end()) {
    if (*x < *y) {
      ++x;
    } else if (*y < *x) {
      ++y;
    } else {
      out.push_back(*x);
      ++x;
      ++y;
    }
  }
}

void sorted_difference(IdSpan set, IdSpan removed, IdSet& out) {
  out.clear();
  auto y = removed.begin();
  for (int32_t v : set) {
    while (y != removed.end() && *y < v) ++y;
    // Both inputs ascend, so y never steps back: {1, 4, 7} without {2, 4} leaves 1 and 7.
    if (y == removed.end() || *y != v) out.push_back(v);
  }
}

uint64_t set_signature(IdSpan set) {
  uint64_t signature = 0;
  for (int32_t v : set) {
    const uint64_t h = static_cast<uint32_t>(v) * 0x9e3779b97f4a7c15ULL;
    // The top six bits of the product pick a bit from 0 to 63.
    signature |= uint64_t{1} << (h >> 58);
  }
  return signature;
}

IdSet sorted_copy(const IdSet& set) {
  IdSet copy = set;
  std::sort(copy.begin(), copy.end());
  return copy;
}

uint64_t mix_hash(uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

uint64_t order_free_hash(IdSpan set) {
  uint64_t sum = 0;
  // Addition ignores order, and unlike xor it does not let a repeated identifier cancel itself
  // out.
  for (int32_t v : set) sum += mix_hash(static_cast<uint32_t>(v));
  return sum;
}
