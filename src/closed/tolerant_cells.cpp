/*
 * Answers counting and ordering questions about boxes of a four-dimensional relation with
 * word-wide operations. The constructor sets each tuple's bit in both orientations; count lays two
 * of the box's masks out as a plane and intersects it with the rows picked by the other two.
 * holds_before and first_in narrow a box one dimension at a time through count, then probe single
 * tuples with present. Queries leave the stored bits unchanged, so their order is free.
 */
#include "closed/tolerant_cells.h"

#include <algorithm>
#include <bit>

namespace quadmine_closed {
namespace {

constexpr size_t kMostElements = 64;

// The power of two at least n (n at most 64).
size_t stride_for(size_t n) { return std::bit_ceil(std::max<size_t>(n, 1)); }

// Needs e in 0 to 63: shifting by 64 or more is undefined.
uint64_t bit(int32_t e) { return uint64_t{1} << static_cast<unsigned>(e); }

// The elements of `mask` below e.
uint64_t below(int32_t e) { return bit(e) - 1; }

}  // namespace

bool TolerantCells::fits(const std::array<size_t, 4>& elements) {
  return std::all_of(elements.begin(), elements.end(), [](size_t n) { return n <= kMostElements; });
}

TolerantCells::TolerantCells(const std::vector<std::array<int32_t, 4>>& tuples, const std::array<size_t, 4>& elements)
    : size_(elements) {
  upper_stride_ = stride_for(size_[3]);
  lower_stride_ = stride_for(size_[1]);
  // Rounds up to whole words: 10 resources with 5 values take stride 8, so 80 bits and 2 words.
  upper_words_ = std::max<size_t>(1, (size_[2] * upper_stride_ + 63) / 64);
  lower_words_ = std::max<size_t>(1, (size_[0] * lower_stride_ + 63) / 64);
  upper_.assign(size_[0] * size_[1] * upper_words_, 0);
  lower_.assign(size_[2] * size_[3] * lower_words_, 0);
  for (const auto& t : tuples) {
    const size_t u = static_cast<size_t>(t[0]), g = static_cast<size_t>(t[1]);
    const size_t r = static_cast<size_t>(t[2]), v = static_cast<size_t>(t[3]);
    const size_t high = r * upper_stride_ + v;
    // With stride 8, resource 9 and value 2 give position 74: word 1, bit 10. Setting by OR makes
    // repeated tuples count once.
    upper_[(u * size_[1] + g) * upper_words_ + high / 64] |= uint64_t{1} << (high % 64);
    const size_t low = u * lower_stride_ + g;
    lower_[(r * size_[3] + v) * lower_words_ + low / 64] |= uint64_t{1} << (low % 64);
  }
}

std::array<size_t, 2> TolerantCells::plane(uint64_t mx, uint64_t my, size_t stride, size_t words, uint64_t* out) {
  // mx must not be 0, or last_x would wrap around; count returns early on an empty mask for this
  // reason.
  const size_t first_x = static_cast<size_t>(std::countr_zero(mx));
  const size_t last_x = 63 - static_cast<size_t>(std::countl_zero(mx));
  const size_t lo = first_x * stride / 64;
  const size_t hi = std::min(words, (last_x * stride + stride - 1) / 64 + 1);
  // Words outside lo to hi are left unset, so the caller may read only the returned range.
  std::fill(out + lo, out + hi, uint64_t{0});
  for (uint64_t m = mx; m != 0; m &= m - 1) {
    const size_t at = static_cast<size_t>(std::countr_zero(m)) * stride;
    // my must have no bit at or above the stride, or it would spill into the next element's run.
    out[at / 64] |= my << (at % 64);
  }
  return {lo, hi};
}

int64_t TolerantCells::count(const Masks& box) const {
  if (box[0] == 0 || box[1] == 0 || box[2] == 0 || box[3] == 0) return 0;
  uint64_t words[kMostElements];
  int64_t total = 0;
  const int upper_pairs = std::popcount(box[0]) * std::popcount(box[1]);
  const int lower_pairs = std::popcount(box[2]) * std::popcount(box[3]);
  // Both orientations give the same total. Masks of 2, 3, 4 and 5 elements make 6 upper pairs
  // against 20 lower ones, so the upper rows are walked.
  if (upper_pairs <= lower_pairs) {
    const auto [lo, hi] = plane(box[2], box[3], upper_stride_, upper_words_, words);
    for (uint64_t mu = box[0]; mu != 0; mu &= mu - 1) {
      const size_t u = static_cast<size_t>(std::countr_zero(mu));
      for (uint64_t mt = box[1]; mt != 0; mt &= mt - 1) {
        const uint64_t* row = upper_.data() + (u * size_[1] + static_cast<size_t>(std::countr_zero(mt))) * upper_words_;
        for (size_t k = lo; k < hi; ++k) total += std::popcount(row[k] & words[k]);
      }
    }
  } else {
    const auto [lo, hi] = plane(box[0], box[1], lower_stride_, lower_words_, words);
    for (uint64_t mr = box[2]; mr != 0; mr &= mr - 1) {
      const size_t r = static_cast<size_t>(std::countr_zero(mr));
      for (uint64_t mv = box[3]; mv != 0; mv &= mv - 1) {
        const uint64_t* row = lower_.data() + (r * size_[3] + static_cast<size_t>(std::countr_zero(mv))) * lower_words_;
        for (size_t k = lo; k < hi; ++k) total += std::popcount(row[k] & words[k]);
      }
    }
  }
  return total;
}

bool TolerantCells::present(int32_t u, int32_t t, int32_t r, int32_t v) const {
  const size_t high = static_cast<size_t>(r) * upper_stride_ + static_cast<size_t>(v);
  const size_t row = (static_cast<size_t>(u) * size_[1] + static_cast<size_t>(t)) * upper_words_;
  return ((upper_[row + high / 64] >> (high % 64)) & 1) != 0;
}

bool TolerantCells::holds_before(const Masks& box, const std::array<int32_t, 4>& tuple) const {
  // Before the tuple: a smaller user, or its user and a smaller tag, and
  // so on down the dimensions.
  Masks part = box;
  for (size_t d = 0; d < 3; ++d) {
    part[d] = box[d] & below(tuple[d]);
    if (count(part) > 0) return true;
    // When the box lacks the tuple's own element here, no tuple of the box shares this prefix, and
    // the later dimensions cannot matter.
    if ((box[d] & bit(tuple[d])) == 0) return false;
    part[d] = bit(tuple[d]);
  }
  // The first three elements now equal the tuple's, so only smaller values remain; the tuple
  // itself is excluded.
  for (uint64_t mv = box[3] & below(tuple[3]); mv != 0; mv &= mv - 1) {
    if (present(tuple[0], tuple[1], tuple[2], std::countr_zero(mv))) return true;
  }
  return false;
}

bool TolerantCells::first_in(const Masks& box, std::array<int32_t, 4>& first) const {
  if (count(box) == 0) return false;
  // Each dimension in turn: the least element with a tuple of the box.
  Masks part = box;
  for (size_t d = 0; d < 3; ++d) {
    for (uint64_t m = box[d]; m != 0; m &= m - 1) {
      // Isolates the lowest set bit: 1100 in binary gives 0100. The count above ensures some
      // element succeeds, and it stays fixed in part while later dimensions are searched.
      part[d] = m & (~m + 1);
      if (count(part) > 0) break;
    }
    first[d] = std::countr_zero(part[d]);
  }
  for (uint64_t mv = box[3]; mv != 0; mv &= mv - 1) {
    first[3] = std::countr_zero(mv);
    if (present(first[0], first[1], first[2], first[3])) return true;
  }
  return false;  // unreachable: the box holds a tuple
}

}  // namespace quadmine_closed
