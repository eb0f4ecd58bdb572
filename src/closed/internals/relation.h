#ifndef QUADMINE_CLOSED_INTERNALS_RELATION_H_
#define QUADMINE_CLOSED_INTERNALS_RELATION_H_

// The exact mode's first step: the base relabelled densely, without repeats,
// reduced by the minimum sizes and laid out for the nested search.

#include <array>
#include <cstdint>
#include <vector>

#include "closed/closed_miner.h"
#include "closed/internals/sparse_context.h"

namespace quadmine_closed {

// The base after relabelling and reduction, laid out for the search.
// Dimensions by role: 0 = a (fewest elements) .. 3 = d (most).
struct Relation {
  std::array<int, 4> dimension_of_role{};          // role -> 0 user .. 3 value
  std::array<std::vector<int32_t>, 4> original{};  // role -> dense id -> original id
  std::array<int64_t, 4> minimum{};                // role -> minimum size
  // Distinct triples (b, c, d) in ascending order, with their a-sets.
  std::vector<std::array<Id, 3>> triples;
  SparseContext a_sets;  // objects = triples, attributes = a-elements
  // With at most 64 a-elements, each triple's a-set as a word (bit x for
  // a-element x); empty otherwise.
  std::vector<uint64_t> a_masks;

  // The triple's index, or -1 when absent.
  int64_t find_triple(Id b, Id c, Id d) const {
    const std::array<Id, 3> key{b, c, d};
    auto it = std::lower_bound(triples.begin(), triples.end(), key);
    if (it == triples.end() || *it != key) return -1;
    return it - triples.begin();
  }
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

// Step 0 of the algorithm (see closed_miner.h) and the layout of step 1:
// relabels, drops repeats, reduces to a fixpoint, chooses the roles and
// groups the quadruples by triple. Fills stats.distinct_quadruples and
// stats.kept_quadruples. An empty base, or one the reduction empties, gives
// a relation without triples. Up to `threads` threads share the sorting;
// the relation does not depend on their number. Throws only std::bad_alloc.
Relation prepare_relation(const std::vector<Quadruple>& base, const MinimumSizes& minimum, MiningStats& stats,
                          int threads = 1);

}  // namespace quadmine_closed

#endif  // QUADMINE_CLOSED_INTERNALS_RELATION_H_
