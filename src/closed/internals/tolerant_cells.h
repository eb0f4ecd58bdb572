#ifndef QUADMINE_CLOSED_INTERNALS_TOLERANT_CELLS_H_
#define QUADMINE_CLOSED_INTERNALS_TOLERANT_CELLS_H_

// The tolerant search's bitset form of a small relation: when no dimension
// has more than 64 elements, a set of elements is one machine word and the
// present tuples of a box (a set per dimension) are counted a word at a
// time, where the list form walks the tuples of the node.
//
// The relation is held once per pair of dimensions (a, b), a < b: per pair
// of elements (x of a, y of b), the plane of the tuples holding them over
// the other two dimensions (r, s), r < s, bit i * |s| + j for the tuple
// with element i of r and j of s. The tuples holding x, any element of a
// set Y of b, and elements of sets R of r and S of s number the popcounts
// of the rows (x, y), y in Y, against the plane of R x S: a few words per
// row on a dense relation.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quadmine_closed {

// One word per dimension: bit e for element e.
using Masks = std::array<uint64_t, 4>;

// The elements of a mask, by shifts and adds (no library call where the
// build does not assume the processor's popcount instruction).
inline int elements_in(uint64_t mask) {
  mask -= (mask >> 1) & 0x5555555555555555u;
  mask = (mask & 0x3333333333333333u) + ((mask >> 2) & 0x3333333333333333u);
  mask = (mask + (mask >> 4)) & 0x0f0f0f0f0f0f0f0fu;
  return static_cast<int>((mask * 0x0101010101010101u) >> 56);
}

// The most words of a plane (64 x 64 bits).
inline constexpr size_t kPlaneWords = 64;

class TolerantCells {
 public:
  // Whether a relation with these numbers of elements per dimension has a
  // bitset form (every dimension at most 64 elements).
  static bool fits(const std::array<size_t, 4>& elements);

  // The bitset form of `tuples` (dense ids, each below its dimension's
  // number in `elements`, which must fit). `vectors` allows counting rows
  // by the processor's vector popcount where it has one (see wide()).
  TolerantCells(const std::vector<std::array<int32_t, 4>>& tuples, const std::array<size_t, 4>& elements,
                bool vectors = true);

  // Whether rows may be counted four at a time by 512-bit vector popcounts
  // (x86-64 with AVX-512 VPOPCNTDQ, and `vectors` given).
  bool wide() const { return wide_; }

  // Into `plane` (kPlaneWords words), the plane of box's sets of the two
  // dimensions other than a and b (a != b).
  void plane(size_t a, size_t b, const Masks& box, uint64_t* plane) const;

  // For each element x of `items` (a mask of dimension a): out[x] = the
  // present tuples holding x, an element of `partners` (dimension b != a)
  // and, in the other two dimensions, elements of the sets `plane` was
  // made of (by plane(a, b, ...) or plane(b, a, ...)). Other entries of out
  // are left alone.
  void sums(size_t a, uint64_t items, size_t b, uint64_t partners, const uint64_t* plane, int64_t* out) const;

  // The rows of the pair of dimensions (a, b), a != b: the plane of the
  // tuples holding element x of a and y of b is the `words` words at
  // rows + x * item_step + y * partner_step (bits as for plane(a, b, ...)).
  // An element's rows follow one another (partner_step is `words`), so
  // that the rows of consecutive partners are read in one run.
  struct PairRows {
    const uint64_t* rows;
    size_t words, item_step, partner_step;
  };
  PairRows pair_rows(size_t a, size_t b) const {
    const size_t k = pair_of(a, b);
    const size_t words = words_[k];
    return {(a < b ? rows_[k] : by_higher_[k]).data(), words, size_[b] * words, words};
  }

  // The present tuples inside box[0] x box[1] x box[2] x box[3].
  int64_t count(const Masks& box) const;

  // Whether the box holds a present tuple that comes before `tuple` in the
  // order of the tuples (by user, tag, resource, value).
  bool holds_before(const Masks& box, const std::array<int32_t, 4>& tuple) const;

  // The first present tuple of the box in that order; false when the box
  // holds none.
  bool first_in(const Masks& box, std::array<int32_t, 4>& first) const;

 private:
  // The index of the pair of dimensions {a, b} (a != b), 0 to 5.
  static size_t pair_of(size_t a, size_t b);

  // The popcount loop of sums, in a form using the processor's popcount
  // instruction where it has one, chosen once.
  using SumsKernel = void (*)(const uint64_t* rows, size_t words, size_t item_step, size_t partner_step,
                              uint64_t items, uint64_t partners, const uint64_t* plane, int64_t* out);

  std::array<size_t, 4> size_{};
  std::array<size_t, 6> words_{};                  // per pair: words of its planes
  std::array<std::vector<uint64_t>, 6> rows_;      // per pair (a, b): rows (x * |b| + y) * words
  std::array<std::vector<uint64_t>, 6> by_higher_;  // the same rows at (y * |a| + x) * words
  std::array<std::array<size_t, 2>, 6> others_{};  // per pair: the other two dimensions, ascending
  SumsKernel kernel_;
  bool wide_ = false;
};

}  // namespace quadmine_closed

#endif  // QUADMINE_CLOSED_INTERNALS_TOLERANT_CELLS_H_
