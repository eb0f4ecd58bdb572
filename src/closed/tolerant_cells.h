#ifndef QUADMINE_CLOSED_TOLERANT_CELLS_H_
#define QUADMINE_CLOSED_TOLERANT_CELLS_H_

// The tolerant search's bitset form of a small relation: when no dimension
// has more than 64 elements, a set of elements is one machine word and the
// number of present tuples in any box (a set per dimension) is a few
// popcounts, where the list form walks the tuples of the node.
//
// The relation is held twice. `upper` has, per pair (user, tag), a plane
// over (resource, value): bit r * stride + v, the values of one resource in
// one aligned run of `stride` bits (the power of two at least the number of
// values), so that a run never crosses a word. `lower` has, per pair
// (resource, value), the plane over (user, tag) the same way. A box is
// counted through the orientation whose loop over pairs is the shorter.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quadmine_closed {

// One word per dimension: bit e for element e.
using Masks = std::array<uint64_t, 4>;

class TolerantCells {
 public:
  // Whether a relation with these numbers of elements per dimension has a
  // bitset form (every dimension at most 64 elements).
  static bool fits(const std::array<size_t, 4>& elements);

  // The bitset form of `tuples` (dense ids, each below its dimension's
  // number in `elements`, which must fit).
  TolerantCells(const std::vector<std::array<int32_t, 4>>& tuples, const std::array<size_t, 4>& elements);

  // The present tuples inside box[0] x box[1] x box[2] x box[3].
  int64_t count(const Masks& box) const;

  // Whether the box holds a present tuple that comes before `tuple` in the
  // order of the tuples (by user, tag, resource, value).
  bool holds_before(const Masks& box, const std::array<int32_t, 4>& tuple) const;

  // The first present tuple of the box in that order; false when the box
  // holds none.
  bool first_in(const Masks& box, std::array<int32_t, 4>& first) const;

 private:
  // The plane over a pair of dimensions (x, y) of the elements of masks mx
  // and my, stride `stride` for y, into `plane` (words words); returns the
  // first and one past the last word not zero.
  static std::array<size_t, 2> plane(uint64_t mx, uint64_t my, size_t stride, size_t words, uint64_t* plane);

  // Whether tuple (u, t, r, v) is present.
  bool present(int32_t u, int32_t t, int32_t r, int32_t v) const;

  std::array<size_t, 4> size_{};
  size_t upper_stride_ = 1;  // per resource, in an upper plane
  size_t lower_stride_ = 1;  // per user, in a lower plane
  size_t upper_words_ = 1;   // words of an upper plane
  size_t lower_words_ = 1;
  std::vector<uint64_t> upper_;  // (user * tags + tag) * upper_words_
  std::vector<uint64_t> lower_;  // (resource * values + value) * lower_words_
};

}  // namespace quadmine_closed

#endif  // QUADMINE_CLOSED_TOLERANT_CELLS_H_
