/*
 * Stores a small relation as bitsets and counts its tuples inside a box by ANDing words and adding
 * popcounts. The constructor fills, for each pair of dimensions, one row of bits per pair of
 * elements, stored in two orders, and picks the popcount loop for the running processor. A count
 * first lays out the box's other two sets with plane(), then passes that plane to sums(), which
 * must be given the same pair of dimensions. The order queries holds_before() and first_in() are
 * built from repeated count() calls on narrowed boxes. After construction the queries only read
 * the object, and results go to buffers the caller owns.
 */
#include "closed/internals/tolerant_cells.h"

#include <algorithm>
#include <bit>

namespace quadmine_closed {
namespace {

constexpr size_t kMostElements = 64;

// e must be 0 to 63, since a shift by 64 is undefined; below(0) is then the empty mask.
uint64_t bit(int32_t e) { return uint64_t{1} << static_cast<unsigned>(e); }

// The elements below e.
uint64_t below(int32_t e) { return bit(e) - 1; }

// Forced inline so that each wrapper compiles its own copy of the loop under its own target, which
// is what lets std::popcount become one instruction in one of them.
[[gnu::always_inline]] inline void sums_body(const uint64_t* rows, size_t words, size_t item_step, size_t partner_step,
                                             uint64_t items, uint64_t partners, const uint64_t* plane, int64_t* out) {
  for (uint64_t mi = items; mi != 0; mi &= mi - 1) {
    const size_t x = static_cast<size_t>(std::countr_zero(mi));
    const uint64_t* base = rows + x * item_step;
    int64_t total = 0;
    if (words == 1) {
      for (uint64_t mp = partners; mp != 0; mp &= mp - 1) {
        total += std::popcount(base[static_cast<size_t>(std::countr_zero(mp)) * partner_step] & plane[0]);
      }
    } else if (words == 2) {
      for (uint64_t mp = partners; mp != 0; mp &= mp - 1) {
        const uint64_t* row = base + static_cast<size_t>(std::countr_zero(mp)) * partner_step;
        total += std::popcount(row[0] & plane[0]) + std::popcount(row[1] & plane[1]);
      }
    } else {
      for (uint64_t mp = partners; mp != 0; mp &= mp - 1) {
        const uint64_t* row = base + static_cast<size_t>(std::countr_zero(mp)) * partner_step;
        for (size_t w = 0; w < words; ++w) total += std::popcount(row[w] & plane[w]);
      }
    }
    out[x] = total;
  }
}

void sums_plain(const uint64_t* rows, size_t words, size_t item_step, size_t partner_step, uint64_t items,
                uint64_t partners, const uint64_t* plane, int64_t* out) {
  sums_body(rows, words, item_step, partner_step, items, partners, plane, out);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The same loop where std::popcount is one instruction.
[[gnu::target("popcnt")]] void sums_popcnt(const uint64_t* rows, size_t words, size_t item_step,
                                           size_t partner_step, uint64_t items, uint64_t partners,
                                           const uint64_t* plane, int64_t* out) {
  sums_body(rows, words, item_step, partner_step, items, partners, plane, out);
}
#endif

}  // namespace

bool TolerantCells::fits(const std::array<size_t, 4>& elements) {
  return std::all_of(elements.begin(), elements.end(), [](size_t n) { return n <= kMostElements; });
}

size_t TolerantCells::pair_of(size_t a, size_t b) {
  // The table is symmetric, so either order of a pair finds the same index. The diagonal's 6 is
  // one past the per-pair arrays, hence a and b must differ.
  static constexpr size_t kIndex[4][4] = {{6, 0, 1, 2}, {0, 6, 3, 4}, {1, 3, 6, 5}, {2, 4, 5, 6}};
  return kIndex[a][b];
}

TolerantCells::TolerantCells(const std::vector<std::array<int32_t, 4>>& tuples, const std::array<size_t, 4>& elements,
                             bool vectors)
    : size_(elements), kernel_(sums_plain) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  if (__builtin_cpu_supports("popcnt")) kernel_ = sums_popcnt;
  wide_ = vectors && __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("avx512f") &&
          __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vpopcntdq");
#else
  (void)vectors;
#endif
  for (size_t a = 0; a < 4; ++a) {
    for (size_t b = a + 1; b < 4; ++b) {
      const size_t k = pair_of(a, b);
      size_t at = 0;
      for (size_t d = 0; d < 4; ++d)
        if (d != a && d != b) others_[k][at++] = d;
      const size_t r = others_[k][0], s = others_[k][1];
      // Rounds the bits up to whole words: 5 by 20 elements need 100 bits, so (100 + 63) / 64 = 2
      // words. At least one word is kept even when a dimension is empty.
      words_[k] = std::max<size_t>(1, (size_[r] * size_[s] + 63) / 64);
      rows_[k].assign(size_[a] * size_[b] * words_[k], 0);
      by_higher_[k].assign(size_[a] * size_[b] * words_[k], 0);
      for (const auto& t : tuples) {
        const size_t row = static_cast<size_t>(t[a]) * size_[b] + static_cast<size_t>(t[b]);
        const size_t by_b = static_cast<size_t>(t[b]) * size_[a] + static_cast<size_t>(t[a]);
        const size_t place = static_cast<size_t>(t[r]) * size_[s] + static_cast<size_t>(t[s]);
        // Setting a bit by OR means a repeated tuple counts once.
        rows_[k][row * words_[k] + place / 64] |= uint64_t{1} << (place % 64);
        by_higher_[k][by_b * words_[k] + place / 64] |= uint64_t{1} << (place % 64);
      }
    }
  }
}

void TolerantCells::plane(size_t a, size_t b, const Masks& box, uint64_t* out) const {
  const size_t k = pair_of(a, b);
  const size_t r = others_[k][0], s = others_[k][1];
  const size_t width = size_[s];
  const uint64_t run = box[s];
  std::fill(out, out + words_[k], uint64_t{0});
  for (uint64_t m = box[r]; m != 0; m &= m - 1) {
    const size_t at = static_cast<size_t>(std::countr_zero(m)) * width;
    const size_t word = at / 64, shift = at % 64;
    // With width 20, element 3 of r starts at bit 60: its low 4 bits end word 0 and the other 16
    // go to word 1. The test on shift avoids an undefined shift by 64. Bits of box[s] at or above
    // width would spill into the next element's run, so masks must stay within their dimension.
    out[word] |= run << shift;
    if (shift != 0 && shift + width > 64) out[word + 1] |= run >> (64 - shift);
  }
}

void TolerantCells::sums(size_t a, uint64_t items, size_t b, uint64_t partners, const uint64_t* plane,
                         int64_t* out) const {
  const size_t k = pair_of(a, b);
  const size_t words = words_[k];
  // Rows are by (lower dimension's element, higher's).
  const size_t item_step = a < b ? size_[b] * words : words;
  // When a is the higher dimension its elements are adjacent and partners lie |a| rows apart: with
  // |a| = 10 and 2 words, x = 3 and y = 4 give 3 * 2 + 4 * 20 = 86, which is row 4 * 10 + 3.
  const size_t partner_step = a < b ? words : size_[a] * words;
  kernel_(rows_[k].data(), words, item_step, partner_step, items, partners, plane, out);
}

int64_t TolerantCells::count(const Masks& box) const {
  if (box[0] == 0 || box[1] == 0 || box[2] == 0 || box[3] == 0) return 0;
  // The pair with the fewest rows to read.
  size_t best_a = 0, best_b = 1;
  // One more than the largest possible product, so the first pair is always taken.
  int best = 64 * 64 + 1;
  for (size_t a = 0; a < 4; ++a) {
    for (size_t b = a + 1; b < 4; ++b) {
      const int rows = elements_in(box[a]) * elements_in(box[b]);
      if (rows < best) {
        best = rows;
        best_a = a;
        best_b = b;
      }
    }
  }
  uint64_t words[kPlaneWords];
  int64_t out[kMostElements];
  plane(best_a, best_b, box, words);
  sums(best_a, box[best_a], best_b, box[best_b], words, out);
  int64_t total = 0;
  // Only the entries of box[best_a] were written by sums(); the rest of out is uninitialized.
  for (uint64_t m = box[best_a]; m != 0; m &= m - 1) total += out[std::countr_zero(m)];
  return total;
}

bool TolerantCells::holds_before(const Masks& box, const std::array<int32_t, 4>& tuple) const {
  // Before the tuple: a smaller user, or its user and a smaller tag, and
  // so on down the dimensions.
  Masks part = box;
  for (size_t d = 0; d < 4; ++d) {
    // Dimensions before d are fixed to the tuple's own elements and those after d keep the box's
    // full sets, so each round counts the tuples that first differ from it, downwards, at d.
    part[d] = box[d] & below(tuple[d]);
    if (count(part) > 0) return true;
    // Without the tuple's own element in the box, no later dimension can share this prefix.
    if ((box[d] & bit(tuple[d])) == 0) return false;
    part[d] = bit(tuple[d]);
  }
  return false;
}

bool TolerantCells::first_in(const Masks& box, std::array<int32_t, 4>& first) const {
  if (count(box) == 0) return false;
  // Each dimension in turn: the least element with a tuple of the box.
  Masks part = box;
  for (size_t d = 0; d < 4; ++d) {
    for (uint64_t m = box[d]; m != 0; m &= m - 1) {
      // Isolates the lowest set bit of m. The box so far is known to hold a tuple, so some element
      // breaks the loop and part[d] stays fixed to it for the next dimensions.
      part[d] = m & (~m + 1);
      if (count(part) > 0) break;
    }
    first[d] = std::countr_zero(part[d]);
  }
  return true;
}

}  // namespace quadmine_closed
