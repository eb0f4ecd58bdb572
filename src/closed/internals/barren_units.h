#ifndef QUADMINE_CLOSED_INTERNALS_BARREN_UNITS_H_
#define QUADMINE_CLOSED_INTERNALS_BARREN_UNITS_H_

// A test, before a unit (A, B) of the exact mode is set up, that step 4
// would refuse every concept its step 3 can find: on a sparse base most
// units of step 2 are such, and their set-up and search cost more than the
// test.

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "closed/internals/sparse_context.h"

namespace quadmine_closed {

// Every concept (C, D) of a unit's step 3 is a box C x D of its pairs, and
// step 4 keeps it only if the b-sets of those pairs meet in exactly B. A
// box holding the pair (c, d) lies within the rows of the c-elements of
// column d, and within the columns of the d-elements of row c; so it
// shares every b-element that all the pairs of those rows share, and every
// one that all the pairs of those columns share. When, for every pair,
// one of these two has a b-element outside B, no box can meet in B. Step 2
// uses the same test for all the units below one of its nodes.
class BarrenUnitTest {
 public:
  // For pairs whose d-elements are below `num_d`. Its tables (16 bytes a
  // d-element) are taken at the first test: a miner whose outer sets are
  // never screened (more than 64 b-elements, or dense pairs) takes none.
  explicit BarrenUnitTest(size_t num_d) : num_d_(num_d) {}

  // What may_avoid finds: whether some box may avoid `outside`, and
  // whether some box may avoid `fewer`.
  struct Avoidance {
    bool outside = false;
    bool fewer = false;
  };

  // Tells whether some box of the pairs `pair_ids` (indexes into `pairs`,
  // whose (c, d) ascend with them; b_masks[p] is the b-set of pair p as a
  // word) may have none of the b-elements `outside` among those all its
  // pairs share, and whether some may have none of `fewer` (a subset of
  // `outside`); false when none can, and for no pairs. With `outside` the
  // complement of a unit's B, false means that step 4 refuses every
  // concept of the unit; with `fewer` only those below some bound, that
  // no unit whose B agrees with it there holds one, since such a B has no
  // b-element of `fewer` and every box of its pairs is a box of these.
  Avoidance may_avoid(std::span<const std::pair<Id, Id>> pairs, std::span<const uint64_t> b_masks,
                      std::span<const Id> pair_ids, uint64_t outside, uint64_t fewer);

 private:
  // By d-element: the b-elements shared by the pairs of its column, and
  // then those shared by all the pairs of the rows that meet that column;
  // all ones outside may_avoid(), empty before its first call.
  size_t num_d_;
  std::vector<uint64_t> by_d_;
  std::vector<uint64_t> after_d_;
  // Of the pairs tested, in order: each one's d-element, and where each
  // row (a run of one c-element) starts, with the b-elements its pairs
  // share (then those that the pairs of its columns share).
  IdVector d_of_;
  std::vector<std::pair<size_t, uint64_t>> rows_;
};

}  // namespace quadmine_closed

#endif  // QUADMINE_CLOSED_INTERNALS_BARREN_UNITS_H_
