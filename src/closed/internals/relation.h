#ifndef QUADMINE_CLOSED_INTERNALS_RELATION_H_
#define QUADMINE_CLOSED_INTERNALS_RELATION_H_

// The exact mode's first step: the base relabelled densely, without repeats,
// reduced by the minimum sizes and laid out for the nested search.

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <vector>

#include "closed/closed_miner.h"
#include "closed/internals/sparse_context.h"

namespace quadmine_closed {

// Triples (b, c, d) in the order they are added, each one 64-bit key (b
// in the most significant bits, so that the keys sort as the triples) when
// the three ids' bits fit in one, as they do but for the largest bases;
// three ids a triple otherwise. Made once, then read by every thread.
class TripleList {
 public:
  // Empties the list for triples of ids below `sizes` (b, c, d), with room
  // for `count` of them.
  void reset(const std::array<uint64_t, 3>& sizes, size_t count) {
    const std::array<unsigned, 3> width{bits(sizes[0]), bits(sizes[1]), bits(sizes[2])};
    packed_ = width[0] + width[1] + width[2] < 64;  // every shift below 64
    d_mask_ = width[2] == 0 ? 0 : ~uint64_t{0} >> (64 - width[2]);
    c_mask_ = width[1] == 0 ? 0 : ~uint64_t{0} >> (64 - width[1]);
    c_shift_ = width[2];
    b_shift_ = width[1] + width[2];
    keys_.clear();
    wide_.clear();
    if (packed_) {
      keys_.reserve(count);
    } else {
      wide_.reserve(count);
    }
  }
  void push_back(const std::array<Id, 3>& t) {
    if (packed_) {
      keys_.push_back((uint64_t{t[0]} << b_shift_) | (uint64_t{t[1]} << c_shift_) | t[2]);
    } else {
      wide_.push_back(t);
    }
  }
  size_t size() const { return packed_ ? keys_.size() : wide_.size(); }
  bool empty() const { return size() == 0; }
  std::array<Id, 3> operator[](size_t t) const {
    if (!packed_) return wide_[t];
    const uint64_t key = keys_[t];
    return {static_cast<Id>(key >> b_shift_), static_cast<Id>((key >> c_shift_) & c_mask_),
            static_cast<Id>(key & d_mask_)};
  }
  // Asks the processor to bring triple t into its caches; no effect on
  // the list.
  void prefetch(size_t t) const {
    if (packed_) {
      __builtin_prefetch(keys_.data() + t);
    } else {
      __builtin_prefetch(wide_.data() + t);
    }
  }
  // The index of the triple in a list in ascending order, or -1 when
  // absent.
  int64_t find(const std::array<Id, 3>& t) const {
    size_t low = 0;
    size_t high = size();
    while (low < high) {
      const size_t middle = low + (high - low) / 2;
      if ((*this)[middle] < t) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    return low < size() && (*this)[low] == t ? static_cast<int64_t>(low) : -1;
  }

 private:
  static unsigned bits(uint64_t size) { return static_cast<unsigned>(std::bit_width(std::max<uint64_t>(size, 1) - 1)); }

  bool packed_ = true;
  unsigned b_shift_ = 0;
  unsigned c_shift_ = 0;
  uint64_t c_mask_ = 0;
  uint64_t d_mask_ = 0;
  std::vector<uint64_t> keys_;
  std::vector<std::array<Id, 3>> wide_;
};

// The base after relabelling and reduction, laid out for the search.
// Dimensions by role: 0 = a (fewest elements) .. 3 = d (most).
struct Relation {
  std::array<int, 4> dimension_of_role{};          // role -> 0 user .. 3 value
  std::array<std::vector<int32_t>, 4> original{};  // role -> dense id -> original id
  std::array<int64_t, 4> minimum{};                // role -> minimum size
  // Distinct triples (b, c, d) in ascending order, with their a-sets.
  TripleList triples;
  SparseContext a_sets;  // objects = triples, attributes = a-elements
  // With at most 64 a-elements, each triple's a-set as a word (bit x for
  // a-element x); empty otherwise.
  std::vector<uint64_t> a_masks;

  // The triple's index, or -1 when absent.
  int64_t find_triple(Id b, Id c, Id d) const { return triples.find({b, c, d}); }
};


// The minimum size of `dimension` (0 user, 1 tag, 2 resource, 3 value).
int64_t minimum_of(const MinimumSizes& m, int dimension);

// The dimension (0 user .. 3 value) of each role a, b, c, d for the
// distinct `tuples` (dense ids, dimension k below sizes[k]). The outer
// pair (a, b) is the pair of dimensions whose projection promises the
// fewest units: the units (A, B) are boxes of that projection, so a small
// and sparse projection means few units and a short search over them,
// whichever minimum sizes are asked. Its cost is the number of distinct
// pairs, raised for a projection that is nearly complete (see
// projection_cost in relation.cpp). Deterministic.
std::array<int, 4> choose_roles(const std::vector<std::array<Id, 4>>& tuples, const std::array<size_t, 4>& sizes,
                                const MinimumSizes& minimum);

struct PackedTuples;

// The relation of reduced packed keys (sort_and_reduce, packed_tuples.h)
// with its roles chosen as choose_roles chooses them, from the keys'
// distinct pairs (count_pairs, `in_place` as there), and the kept
// elements' original ids and minimum sizes by role, taken from `packed`;
// no triples yet. Throws only std::bad_alloc.
Relation relation_with_roles(PackedTuples& packed, const MinimumSizes& minimum, bool in_place);

// Sets relation.a_masks from its a-sets, when they fit in a word (at most
// 64 a-elements); leaves it empty otherwise.
void fill_a_masks(Relation& relation);

// Step 0 of the algorithm (see closed_miner.h) and the layout of step 1:
// relabels, drops repeats, reduces to a fixpoint, chooses the roles and
// groups the quadruples by triple. Fills stats.distinct_quadruples and
// stats.kept_quadruples. An empty base, or one the reduction empties, gives
// a relation without triples. Up to `threads` threads share the sorting;
// the relation does not depend on their number. Throws only std::bad_alloc.
Relation prepare_relation(const std::vector<Quadruple>& base, const MinimumSizes& minimum, MiningStats& stats,
                          int threads = 1);

// prepare_relation taking the records over: their memory is given back as
// they are packed, before the relation is laid out, so that a large base is
// not held beside its relation (the peak stays near the larger of the two).
// `base` is left empty. Throws only std::bad_alloc.
Relation prepare_relation(std::vector<Quadruple>&& base, const MinimumSizes& minimum, MiningStats& stats,
                          int threads = 1);

}  // namespace quadmine_closed

#endif  // QUADMINE_CLOSED_INTERNALS_RELATION_H_
