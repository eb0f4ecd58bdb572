// The tolerant search in the bitset form when neither an area bound nor a
// gap applies: a node is one word per set of U, V and S, so that a child is
// a copy of twelve words, and refine counts each pair (element of U,
// candidate) by the row of the pair against one of the node's planes. Its
// decisions on V are refine's (tolerant_refine.cpp), on the same counts,
// so it walks the same branches and hands over the same records in the
// same order; the tests prove the two alike.
//
// Where it does less than refine, keeping those decisions:
//  - After its left child, a node goes on with the same U and one
//    candidate moved from V to S. Every test that reads U alone (an
//    element's absent tuples with U, a candidate's with U, whether a
//    candidate brings a present tuple before the seed, U's present tuples)
//    gave the same answer for each element still in V + S at the node's
//    previous refine, so it is not made again.
//  - An element of S is judged by its present tuples with U + V only
//    (all of them present: the node ends; too few: it leaves S), not by
//    its faces with each element of U. What S holds steers no branching;
//    it decides whether a leaf or a closed U + V is maximal, and there
//    each element of S is tested exactly (extended_leaf, close_masks).
//    More elements of S can only end more nodes that hold no concept.
//
// The elements of S are judged first: one of them holding all its tuples
// with U + V ends a node before its pairs are counted (a third of the
// nodes that end at refine on a dense relation).

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "closed/internals/tolerant_node.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define QUADMINE_WIDE_PAIRS 1
#endif

// Every function here counts bits: on x86-64 they are compiled for the
// popcount instruction, and the search takes this form only where the
// processor has it (Search's constructor).
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QUADMINE_POPCNT [[gnu::target("popcnt")]]
#else
#define QUADMINE_POPCNT
#endif

namespace quadmine_closed::tolerant {
namespace {

uint64_t bit(int32_t e) { return uint64_t{1} << static_cast<unsigned>(e); }

// The elements below e.
uint64_t below(int32_t e) { return bit(e) - 1; }

size_t index_of(uint64_t mask) { return static_cast<size_t>(std::countr_zero(mask)); }

// The present tuples of a pair's row inside a plane of `words` words.
[[gnu::always_inline]] inline int64_t row_count(const uint64_t* row, const uint64_t* plane, size_t words) {
  if (words == 2) return std::popcount(row[0] & plane[0]) + std::popcount(row[1] & plane[1]);
  int64_t total = std::popcount(row[0] & plane[0]);
  for (size_t w = 1; w < words; ++w) total += std::popcount(row[w] & plane[w]);
  return total;
}

// The present tuples holding element x of the pair's first dimension and
// an element of `partners` of its second, inside `plane`.
[[gnu::always_inline]] inline int64_t rows_count(const TolerantCells::PairRows& pair, size_t x, uint64_t partners,
                                                 const uint64_t* plane) {
  const uint64_t* base = pair.rows + x * pair.item_step;
  int64_t total = 0;
  for (uint64_t m = partners; m != 0; m &= m - 1) total += row_count(base + index_of(m) * pair.partner_step, plane, pair.words);
  return total;
}

// The product of `sizes` over the dimensions other than a and b, each
// size at most 64 (a set of this form, or a minimum size that the sizes
// of U + V already reach): no product can overflow, so unlike others()
// it needs no test.
int64_t small_box(const std::array<int64_t, 4>& sizes, size_t a, size_t b) {
  const auto factor = [&](size_t q) { return q == a || q == b ? int64_t{1} : sizes[q]; };
  return factor(0) * factor(1) * factor(2) * factor(3);
}

QUADMINE_POPCNT std::array<int64_t, 4> sizes_of(const Masks& masks) {
  std::array<int64_t, 4> sizes{};
  for (size_t d = 0; d < 4; ++d) sizes[d] = std::popcount(masks[d]);
  return sizes;
}

// The dimension other than d with the fewest elements in `box`, ties to
// the lower.
size_t fewest_other(const std::array<int64_t, 4>& sizes, size_t d) {
  size_t best = d == 0 ? 1 : 0;
  for (size_t b = 0; b < 4; ++b)
    if (b != d && sizes[b] < sizes[best]) best = b;
  return best;
}

// What judge_pairs' loop over the candidates of one dimension o reads for
// one element e of U: the planes of U + V and of U over the other two
// dimensions, the tuples of a pair in the least box below (face), the
// shortfall that drops a candidate (limit), e's absent tuples with U less
// its tolerance plus the pair's box in U (absent_beside), whether U's
// tests are made, and whether the candidates' present tuples with U are
// summed.
struct PairLoop {
  const uint64_t* reach_plane;
  const uint64_t* taken_plane;
  int64_t face, limit, absent_beside;
  bool judge_taken, counts_with_taken;
};

// The loop over the candidates for rows of `words` words: every element
// between the first and the last candidate in turn, its figures kept for
// candidates only (a loop of the same length at every node, without a
// branch on the candidates). Returns the drops as bits, candidates or not.
QUADMINE_POPCNT uint64_t pairs_one_at_a_time(const PairLoop& p, const uint64_t* base, size_t words, uint64_t candidates,
                                             int64_t* shortfall_sum, int64_t* with_taken_sum) {
  const auto top = static_cast<size_t>(std::bit_width(candidates));
  uint64_t dropped = 0;
  for (auto c = static_cast<size_t>(std::countr_zero(candidates)); c < top; ++c) {
    const uint64_t one = (candidates >> c) & 1;
    const uint64_t* row = base + c * words;
    const int64_t shortfall = p.face - row_count(row, p.reach_plane, words);
    dropped |= static_cast<uint64_t>(shortfall > p.limit) << c;
    shortfall_sum[c] += std::max<int64_t>(shortfall, 0) * static_cast<int64_t>(one);
    if (!p.judge_taken) continue;
    const int64_t in_taken = row_count(row, p.taken_plane, words);
    dropped |= static_cast<uint64_t>(p.absent_beside > in_taken) << c;
    if (p.counts_with_taken) with_taken_sum[c] += in_taken * static_cast<int64_t>(one);
  }
  return dropped;
}

#if defined(QUADMINE_WIDE_PAIRS)
#define QUADMINE_WIDE [[gnu::target("popcnt,avx512f,avx512vl,avx512vpopcntdq")]]

// Lanes 0 to 3: the present tuples of the four rows of two words in
// `rows` inside the plane of two words repeated in `plane`.
QUADMINE_WIDE inline __m512i four_counts(__m512i rows, __m512i plane) {
  const __m512i bits = _mm512_popcnt_epi64(_mm512_and_si512(rows, plane));
  // Each row's two words side by side by permutes (a compress is slower on
  // some processors).
  const __m512i first = _mm512_set_epi64(6, 4, 2, 0, 6, 4, 2, 0), second = _mm512_set_epi64(7, 5, 3, 1, 7, 5, 3, 1);
  return _mm512_add_epi64(_mm512_maskz_permutexvar_epi64(0x0f, first, bits),
                          _mm512_maskz_permutexvar_epi64(0x0f, second, bits));
}

QUADMINE_WIDE __m512i repeated(const uint64_t* plane) {
  const auto low = static_cast<long long>(plane[0]), high = static_cast<long long>(plane[1]);
  return _mm512_set_epi64(high, low, high, low, high, low, high, low);
}

// The loop over the candidates of judge_pairs for one element of U and
// rows of two words, four candidates at a time: the same drops (returned
// as bits, candidates or not) and sums.
QUADMINE_WIDE uint64_t pairs_four_at_a_time(const PairLoop& p, const uint64_t* base, uint64_t candidates,
                                            int64_t* shortfall_sum, int64_t* with_taken_sum) {
  const __m512i reach = repeated(p.reach_plane), taken = repeated(p.taken_plane);
  const __m512i face = _mm512_set1_epi64(p.face), limit = _mm512_set1_epi64(p.limit);
  const __m512i beside = _mm512_set1_epi64(p.absent_beside), zero = _mm512_setzero_si512();
  const auto top = static_cast<size_t>(std::bit_width(candidates));
  uint64_t dropped = 0;
  for (auto c = static_cast<size_t>(std::countr_zero(candidates)); c < top; c += 4) {
    const size_t lanes = std::min<size_t>(top - c, 4);
    const auto words = static_cast<__mmask8>((1u << (2 * lanes)) - 1);
    const auto live = static_cast<__mmask8>((1u << lanes) - 1);
    const auto one = static_cast<__mmask8>((candidates >> c) & live);
    const __m512i rows = _mm512_maskz_loadu_epi64(words, base + 2 * c);
    const __m512i shortfall = _mm512_sub_epi64(face, four_counts(rows, reach));
    dropped |= uint64_t{_mm512_mask_cmpgt_epi64_mask(live, shortfall, limit)} << c;
    const __m512i sums = _mm512_maskz_loadu_epi64(live, shortfall_sum + c);
    _mm512_mask_storeu_epi64(shortfall_sum + c, live,
                             _mm512_mask_add_epi64(sums, one, sums, _mm512_maskz_max_epi64(one, shortfall, zero)));
    if (!p.judge_taken) continue;
    const __m512i in_taken = four_counts(rows, taken);
    dropped |= uint64_t{_mm512_mask_cmpgt_epi64_mask(live, beside, in_taken)} << c;
    if (p.counts_with_taken) {
      const __m512i with = _mm512_maskz_loadu_epi64(live, with_taken_sum + c);
      _mm512_mask_storeu_epi64(with_taken_sum + c, live, _mm512_mask_add_epi64(with, one, with, in_taken));
    }
  }
  return dropped;
}
#endif

bool all_set(const Masks& masks) { return masks[0] != 0 && masks[1] != 0 && masks[2] != 0 && masks[3] != 0; }

}  // namespace

bool Search::explores_masks() const { return mask_form_; }

MaskNode Search::masks_of_node(const Node& n) {
  return {masks_of(n.u), masks_of(n.v), masks_of(n.s)};
}

// The two dimensions other than a and b (a != b), ascending.
constexpr size_t kOther[4][4][2] = {{{0, 0}, {2, 3}, {1, 3}, {1, 2}},
                                    {{2, 3}, {0, 0}, {0, 3}, {0, 2}},
                                    {{1, 3}, {0, 3}, {0, 0}, {0, 1}},
                                    {{1, 2}, {0, 2}, {0, 1}, {0, 0}}};

// TolerantCells::plane: a plane of at most 128 bits (every plane of the
// dense relations) is made by shifts of one 128-bit word (where the
// compiler has one).
void Search::plane_of(size_t a, size_t b, const Masks& box, uint64_t* out) const {
#if defined(__SIZEOF_INT128__)
  if (small_planes_) {
    const size_t r = kOther[a][b][0], s = kOther[a][b][1];
    const size_t slot = plane_at(a, b);
    const uint64_t* table = outer_rows_[slot].data();
    unsigned __int128 rows = 0;
    for (uint64_t m = box[r]; m != 0; m >>= 8, table += 512) {
      const uint64_t* entry = table + (m & 0xff) * 2;
      rows |= static_cast<unsigned __int128>(entry[1]) << 64 | entry[0];
    }
    const unsigned __int128 starts = static_cast<unsigned __int128>(row_starts_[slot][1]) << 64 | row_starts_[slot][0];
    const unsigned __int128 plane = rows & (starts * box[s]);
    out[0] = static_cast<uint64_t>(plane);
    out[1] = static_cast<uint64_t>(plane >> 64);
    return;
  }
#endif
  cells_->plane(a, b, box, out);
}

// make_planes into `planes`, whose planes are those of `made_of`, which
// becomes `box`: a plane whose two sets are unchanged is kept (a node
// differs from the one before in a few sets).
void Search::planes_of(const Masks& box, Planes& planes, Masks& made_of) const {
  for (size_t a = 0; a < 4; ++a) {
    for (size_t b = a + 1; b < 4; ++b) {
      const size_t r = kOther[a][b][0], s = kOther[a][b][1];
      if (box[r] != made_of[r] || box[s] != made_of[s]) plane_of(a, b, box, planes[plane_at(a, b)].data());
    }
  }
  made_of = box;
}

QUADMINE_POPCNT void Search::explore_masks(MaskNode n, const Masks* parent_reach) {
  // U's present tuples and whether the seed is their first, kept for the
  // refines that reuse U's tests.
  int64_t present = 0;
  bool seed_first = false;
  bool same_taken = false;
  Masks counted{};  // U + V of the last refine, before its drops
  for (;;) {
    ++nodes_;
    leave_if_stopped(stop_);
    if (!refine_masks(n, same_taken, present, seed_first, same_taken ? nullptr : parent_reach, counted)) return;
    same_taken = true;
    if ((n.v[0] | n.v[1] | n.v[2] | n.v[3]) == 0) {
      if ((!seeded_ || seed_first) && !extended_leaf(n)) emit_masks(n.u, present);
      return;
    }
    if (all_set(n.u) && close_masks(n)) return;
    // The branching of branching_dimension: while U misses a dimension,
    // the empty one with the fewest candidates, then any, ties to the
    // lower dimension; its first candidate.
    const bool filled = all_set(n.u);
    size_t d = 4;
    for (size_t q = 0; q < 4; ++q) {
      if (n.v[q] == 0 || (!filled && n.u[q] != 0)) continue;
      if (d == 4 || std::popcount(n.v[q]) < std::popcount(n.v[d])) d = q;
    }
    for (size_t q = 0; q < 4 && d == 4; ++q)
      if (n.v[q] != 0) d = q;
    const uint64_t v = n.v[d] & (~n.v[d] + 1);
    n.v[d] &= ~v;
    MaskNode left = n;
    left.u[d] |= v;
    if (!seeded_ && std::popcount(n.u[0]) + std::popcount(n.u[1]) + std::popcount(n.u[2]) + std::popcount(n.u[3]) + 1 ==
                        kPieceElements) {
      if (mine(pieces_++)) explore_masks(left, &counted);
    } else {
      explore_masks(left, &counted);
    }
    n.s[d] |= v;
  }
}

// refine's cuts on words (see refine, judge_taken, settle and
// remove_dropped for each): with `same_taken`, U is that of the node's
// previous refine, whose tests of U alone are not repeated, and `present`
// and `seed_first` are left as they were.
QUADMINE_POPCNT bool Search::refine_masks(MaskNode& n, bool same_taken, int64_t& present, bool& seed_first,
                                           const Masks* parent_reach, Masks& counted) {
  if (!sizes_allow_masks(n)) return false;
  for (size_t d = 0; d < 4; ++d) {
    if (max_[d] != 0 && std::popcount(n.u[d]) == max_[d] && n.v[d] != 0) {
      n.s[d] |= n.v[d];
      n.v[d] = 0;
    }
  }
  const bool filled = all_set(n.u);
  const bool judge_taken = filled && !same_taken;
  MaskSizes z;
  for (size_t d = 0; d < 4; ++d) z.reach[d] = n.u[d] | n.v[d];
  z.taken = sizes_of(n.u);
  z.span = sizes_of(z.reach);
  for (size_t d = 0; d < 4; ++d) z.least[d] = std::max(minimum_[d], z.taken[d]);
  planes_of(z.reach, reach_planes_, planes_box_);
  if (judge_taken) {
    planes_of(n.u, taken_planes_, taken_box_);
    present = 0;
  } else if (!filled) {
    present = 0;
    seed_first = false;
  }
  Masks drop{};
  counted = z.reach;
  // A left child whose U + V is its parent's (the parent dropped no
  // candidate): every element of S has its parent's count against the
  // same box, which did not end the parent; dropping S elements is only
  // pruning, so they are not judged again.
  const bool same_reach = parent_reach != nullptr && *parent_reach == z.reach;
  if (!same_reach && !judge_left_out(n, z, drop)) return false;
  const bool alive = judge_pairs(n, z, judge_taken, present, drop);
  settle_candidates(n, z, judge_taken, alive, drop);
  if (!alive) return false;
  if (judge_taken && seeded_) {
    seed_first = !before_seed(n.u, taken_planes_[plane_at(0, 1)].data());
    move_before_seed(n, drop);
  }
  for (size_t d = 0; d < 4; ++d) {
    n.v[d] &= ~drop[d];
    n.s[d] &= ~drop[d];
  }
  return sizes_allow_masks(n);
}

// settle, for S, first (it ends many nodes): false when an element of S
// holds every tuple with U + V (it extends every accepted 4-set below);
// one with too few (it extends none) joins `drop`.
QUADMINE_POPCNT bool Search::judge_left_out(const MaskNode& n, const MaskSizes& z, Masks& drop) const {
  for (size_t o = 0; o < 4; ++o) {
    const int64_t need = small_box(z.least, o, o) - noise_[o];
    const int64_t whole = small_box(z.span, o, o);
    const size_t b = fewest_other(z.span, o);
    const TolerantCells::PairRows& pair = pair_rows_[o][b];
    const uint64_t* plane = reach_planes_[plane_at(o, b)].data();
    for (uint64_t ms = n.s[o]; ms != 0; ms &= ms - 1) {
      const int64_t with_reach = rows_count(pair, index_of(ms), z.reach[b], plane);
      if (with_reach >= whole) return false;
      if (with_reach < need) drop[o] |= ms & (~ms + 1);
    }
  }
  return true;
}

// judge_taken on words, for every element e of U: false when e cannot
// keep its tolerance below; the candidates its faces refuse join `drop`,
// and (`judge_taken`) U's present tuples are added to `present` and each
// candidate's present tuples with U to with_taken_sum_.
QUADMINE_POPCNT bool Search::judge_pairs(const MaskNode& n, const MaskSizes& z, bool judge_taken, int64_t& present,
                                         Masks& drop) {
  bool alive = true;
  for (size_t dp = 0; dp < 4 && alive; ++dp) {
    if (n.u[dp] == 0) continue;
    const size_t by_taken = fewest_other(z.taken, dp), by_reach = fewest_other(z.span, dp);
    const int64_t box_taken = small_box(z.taken, dp, dp);
    const int64_t need_reach = small_box(z.least, dp, dp) - noise_[dp];
    // Per other dimension o: the tuples of a pair (e, c) in the least box
    // below, and in U's.
    std::array<int64_t, 4> face{}, face_in_u{};
    for (size_t o = 0; o < 4; ++o) {
      if (o == dp) continue;
      face[o] = small_box(z.least, dp, o);
      face_in_u[o] = small_box(z.taken, dp, o);
    }
    for (uint64_t me = n.u[dp]; me != 0 && alive; me &= me - 1) {
      const size_t e = index_of(me);
      int64_t absent_in_u = 0;
      if (judge_taken) {
        const int64_t in_taken =
            rows_count(pair_rows_[dp][by_taken], e, n.u[by_taken], taken_planes_[plane_at(dp, by_taken)].data());
        if (dp == 0) present += in_taken;
        absent_in_u = box_taken - in_taken;
        if (absent_in_u > noise_[dp]) alive = false;
      }
      if (rows_count(pair_rows_[dp][by_reach], e, z.reach[by_reach], reach_planes_[plane_at(dp, by_reach)].data()) <
          need_reach) {
        alive = false;
      }
      for (size_t o = 0; o < 4 && alive; ++o) {
        if (o == dp || n.v[o] == 0) continue;
        // A shortfall counts against both e and the element.
        const PairLoop loop{reach_planes_[plane_at(dp, o)].data(),
                            taken_planes_[plane_at(dp, o)].data(),
                            face[o],
                            std::min(noise_[dp], noise_[o]),
                            absent_in_u + face_in_u[o] - noise_[dp],
                            judge_taken,
                            dp == (o == 0 ? 1u : 0u)};
        const TolerantCells::PairRows& pair = pair_rows_[dp][o];
        const uint64_t* base = pair.rows + e * pair.item_step;
        const uint64_t dropped =
#if defined(QUADMINE_WIDE_PAIRS)
            wide_pairs_ && pair.words == 2
                ? pairs_four_at_a_time(loop, base, n.v[o], shortfall_sum_[o].data(), with_taken_sum_[o].data())
                :
#endif
                pairs_one_at_a_time(loop, base, pair.words, n.v[o], shortfall_sum_[o].data(), with_taken_sum_[o].data());
        drop[o] |= dropped & n.v[o];
      }
    }
    // The shortfalls a candidate has met with U's elements of dp.
    for (size_t o = 0; o < 4; ++o) {
      if (o == dp) continue;
      for (uint64_t mc = n.v[o]; mc != 0; mc &= mc - 1) {
        const size_t c = index_of(mc);
        if (shortfall_sum_[o][c] > noise_[o]) drop[o] |= mc & (~mc + 1);
        shortfall_sum_[o][c] = 0;
      }
    }
  }
  return alive;
}

// settle, for V: with the node `alive`, each candidate joins `drop` when
// its present tuples with U + V or (`judge_taken`) with U fall short;
// clears with_taken_sum_ either way.
QUADMINE_POPCNT void Search::settle_candidates(const MaskNode& n, const MaskSizes& z, bool judge_taken, bool alive,
                                               Masks& drop) {
  for (size_t o = 0; o < 4; ++o) {
    const int64_t box = small_box(z.taken, o, o);
    const int64_t need = small_box(z.least, o, o) - noise_[o];
    const size_t b = fewest_other(z.span, o);
    const TolerantCells::PairRows& pair = pair_rows_[o][b];
    const uint64_t* plane = reach_planes_[plane_at(o, b)].data();
    for (uint64_t mc = n.v[o]; mc != 0; mc &= mc - 1) {
      const size_t c = index_of(mc);
      const uint64_t one = mc & (~mc + 1);
      if (alive) {
        if (rows_count(pair, c, z.reach[b], plane) < need) drop[o] |= one;
        if (judge_taken && box - with_taken_sum_[o][c] > noise_[o]) drop[o] |= one;
      }
      with_taken_sum_[o][c] = 0;
    }
  }
}

// Seeded, U full and its planes in taken_planes_: moves to S the
// candidates not in `drop` that would bring a present tuple before the
// seed.
QUADMINE_POPCNT void Search::move_before_seed(MaskNode& n, const Masks& drop) const {
  for (size_t d = 0; d < 4; ++d) {
    uint64_t moved = 0;
    for (uint64_t mc = n.v[d] & ~drop[d]; mc != 0; mc &= mc - 1) {
      Masks box = n.u;
      box[d] = mc & (~mc + 1);
      const uint64_t* plane = taken_planes_[plane_at(0, 1)].data();
      std::array<uint64_t, kPlaneWords> own;  // plane_of() writes the words read
      if (d >= 2) {
        plane_of(0, 1, box, own.data());
        plane = own.data();
      }
      if (before_seed(box, plane)) moved |= box[d];
    }
    n.v[d] &= ~moved;
    n.s[d] |= moved;
  }
}

// Whether `box`, which holds the seed, holds a present tuple before it;
// `plane23` is the plane of box's sets of resources and values.
QUADMINE_POPCNT bool Search::before_seed(const Masks& box, const uint64_t* plane23) const {
  const Tuple& s = layout_.tuples[seed_];
  const TolerantCells::PairRows& pair = pair_rows_[0][1];
  const auto row = [&](size_t x, size_t y) { return pair.rows + x * pair.item_step + y * pair.partner_step; };
  for (uint64_t mx = box[0] & below(s[0]); mx != 0; mx &= mx - 1)
    if (rows_count(pair, index_of(mx), box[1], plane23) > 0) return true;
  const size_t s0 = static_cast<size_t>(s[0]);
  if ((box[0] & bit(s[0])) == 0) return false;
  if (rows_count(pair, s0, box[1] & below(s[1]), plane23) > 0) return true;
  if ((box[1] & bit(s[1])) == 0) return false;
  // The seed's user and tag: resources below its own, or its own and
  // values below its own.
  std::array<uint64_t, kPlaneWords> part, rest;  // plane_of() writes the words read
  Masks lower = box;
  lower[2] = box[2] & below(s[2]);
  plane_of(0, 1, lower, part.data());
  if ((box[2] & bit(s[2])) != 0) {
    lower[2] = bit(s[2]);
    lower[3] = box[3] & below(s[3]);
    plane_of(0, 1, lower, rest.data());
    for (size_t w = 0; w < pair.words; ++w) part[w] |= rest[w];
  }
  return row_count(row(s0, static_cast<size_t>(s[1])), part.data(), pair.words) > 0;
}

// close() on words.
QUADMINE_POPCNT bool Search::close_masks(const MaskNode& n) {
  Masks whole{};
  for (size_t d = 0; d < 4; ++d) whole[d] = n.u[d] | n.v[d];
  const std::array<int64_t, 4> sizes = sizes_of(whole);
  planes_of(whole, reach_planes_, planes_box_);
  int64_t present = 0;
  if (!absent_in_box(whole, reach_planes_, present)) return false;
  if (seeded_ && before_seed(whole, reach_planes_[plane_at(0, 1)].data())) return true;
  if (extended_masks(n, whole, reach_planes_)) return true;
  for (size_t d = 0; d < 4; ++d)
    if (max_[d] != 0 && sizes[d] > max_[d]) return true;
  emit_masks(whole, present);
  return true;
}

// Into absent_in_whole_, the absent tuples in `box` of each of its
// elements, and into `present` the box's present tuples; false (the rest
// left unset) when an element misses more than its tolerance. `planes` are
// the box's.
QUADMINE_POPCNT bool Search::absent_in_box(const Masks& box, const Planes& planes, int64_t& present) {
  const std::array<int64_t, 4> sizes = sizes_of(box);
  for (size_t d = 0; d < 4; ++d) {
    const size_t b = fewest_other(sizes, d);
    const TolerantCells::PairRows& pair = pair_rows_[d][b];
    const uint64_t* plane = planes[plane_at(d, b)].data();
    const int64_t whole = small_box(sizes, d, d);
    for (uint64_t m = box[d]; m != 0; m &= m - 1) {
      const size_t x = index_of(m);
      const int64_t in_box = rows_count(pair, x, box[b], plane);
      if (whole - in_box > noise_[d]) return false;
      absent_in_whole_[d][x] = whole - in_box;
      if (d == 0) present += in_box;
    }
  }
  return true;
}

// A leaf's maximality: whether an element of S extends U (refine leaves
// in S elements it has not judged against U's, see refine_masks).
QUADMINE_POPCNT bool Search::extended_leaf(const MaskNode& n) {
  if ((n.s[0] | n.s[1] | n.s[2] | n.s[3]) == 0) return false;
  planes_of(n.u, taken_planes_, taken_box_);
  int64_t present = 0;
  // U is accepted (refine has judged each of its elements).
  absent_in_box(n.u, taken_planes_, present);
  return extended_masks(n, n.u, taken_planes_);
}

// extended_by_cells(): whether an element of S extends `whole`, whose
// planes are `planes` and whose elements' absent tuples absent_in_whole_
// holds.
QUADMINE_POPCNT bool Search::extended_masks(const MaskNode& n, const Masks& whole, const Planes& planes) const {
  const std::array<int64_t, 4> sizes = sizes_of(whole);
  for (size_t o = 0; o < 4; ++o) {
    const size_t b = fewest_other(sizes, o);
    const int64_t box = small_box(sizes, o, o);
    for (uint64_t ms = n.s[o]; ms != 0; ms &= ms - 1) {
      const size_t s = index_of(ms);
      if (box - rows_count(pair_rows_[o][b], s, whole[b], planes[plane_at(o, b)].data()) > noise_[o]) continue;
      bool extends = true;
      for (size_t q = 0; q < 4 && extends; ++q) {
        if (q == o) continue;
        const int64_t face = small_box(sizes, q, o);
        const TolerantCells::PairRows& pair = pair_rows_[q][o];
        const uint64_t* plane = planes[plane_at(q, o)].data();
        for (uint64_t me = whole[q]; me != 0 && extends; me &= me - 1) {
          const size_t e = index_of(me);
          const int64_t shared = row_count(pair.rows + e * pair.item_step + s * pair.partner_step, plane, pair.words);
          if (absent_in_whole_[q][e] + face - shared > noise_[q]) extends = false;
        }
      }
      if (extends) return true;
    }
  }
  return false;
}

// sizes_allow() on words (no area bound here).
QUADMINE_POPCNT bool Search::sizes_allow_masks(const MaskNode& n) const {
  for (size_t d = 0; d < 4; ++d) {
    if (std::popcount(n.u[d] | n.v[d]) < minimum_[d]) return false;
    if (max_[d] != 0 && std::popcount(n.u[d]) > max_[d]) return false;
  }
  return true;
}

// emit() on words.
QUADMINE_POPCNT void Search::emit_masks(const Masks& sets, int64_t present) {
  int64_t area = 1;
  for (size_t d = 0; d < 4; ++d) {
    area = times(area, std::popcount(sets[d]));
    record_[d].clear();
    for (uint64_t m = sets[d]; m != 0; m &= m - 1) record_[d].push_back(layout_.original[d][index_of(m)]);
  }
  ++concepts_;
  records_->put(record_, static_cast<uint64_t>(area - present));
}

}  // namespace quadmine_closed::tolerant
