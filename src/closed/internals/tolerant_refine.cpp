// The pruning of a node of the tolerant search (tolerant_search.h says
// why each cut is sound): counts of present tuples per element of the
// node, by the list form or the bitset form, then the same judgement.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <bit>
#include <functional>
#include <vector>

#include "closed/internals/tolerant_node.h"

namespace quadmine_closed::tolerant {

Masks Search::masks_of(const Sets& sets) {
  Masks masks{};
  for (size_t d = 0; d < 4; ++d)
    for (int32_t e : sets[d]) masks[d] |= uint64_t{1} << static_cast<unsigned>(e);
  return masks;
}

void Search::make_planes(const Masks& box, std::array<std::array<uint64_t, kPlaneWords>, 16>& planes) const {
  for (size_t a = 0; a < 4; ++a)
    for (size_t b = a + 1; b < 4; ++b) cells_->plane(a, b, box, planes[plane_at(a, b)].data());
}

std::array<size_t, 4> Search::fewest_besides(const Masks& box) {
  std::array<int, 4> sizes{};
  for (size_t d = 0; d < 4; ++d) sizes[d] = elements_in(box[d]);
  std::array<size_t, 4> fewest{};
  for (size_t d = 0; d < 4; ++d) {
    size_t best = d == 0 ? 1 : 0;
    for (size_t b = 0; b < 4; ++b)
      if (b != d && sizes[b] < sizes[best]) best = b;
    fewest[d] = best;
  }
  return fewest;
}

// Drops from V and S what cannot join (or extend) any 4-set below `n`,
// moves to S the candidates that would bring a present tuple before the
// seed; false when no concept lies below. With U full, sets present_ to
// the present tuples of U and seed_first_ to whether the seed is the first
// of them.
bool Search::refine(Node& n) {
  if (!sizes_allow(n)) return false;
  for (size_t d = 0; d < 4; ++d) {
    if (max_[d] != 0 && size_of(n.u[d]) == max_[d] && !n.v[d].empty()) {
      n.s[d].insert(n.s[d].end(), n.v[d].begin(), n.v[d].end());
      n.v[d].clear();
    }
  }
  NodeSizes z;
  z.filled = full(n.u);
  for (size_t d = 0; d < 4; ++d) {
    z.taken[d] = size_of(n.u[d]);
    z.least[d] = std::max(minimum_[d], z.taken[d]);
    z.span[d] = z.taken[d] + size_of(n.v[d]);
  }
  present_ = 0;
  seed_first_ = false;
  ++round_;
  if (area_bounded_) needed_ = needed_area(n);
  if (cells_ != nullptr) {
    tally_cells(n);
  } else {
    tally_tuples(n);
  }
  bool alive = true;
  for (auto& row : pair_capacity_) row.fill(kHuge);
  for (size_t dp = 0; dp < 4 && alive; ++dp) {
    taken_capacity_[dp] = kHuge;
    for (int32_t e : n.u[dp]) {
      const TakenCounts counts = cells_ != nullptr ? faces_from_cells(dp, e) : faces_from_tuples(n, dp, e);
      if (!judge_taken(n, z, dp, counts)) alive = false;
    }
    if (n.u[dp].empty()) continue;
    for (size_t o = 0; o < 4; ++o) {
      if (o == dp) continue;
      auto settle_shortfall = [&](int32_t c) {
        const size_t ci = static_cast<size_t>(c);
        if (shortfall_[o][ci] > noise_[o]) dropped_[o][ci] = 1;
        shortfall_[o][ci] = 0;
      };
      for (int32_t c : n.v[o]) settle_shortfall(c);
      for (int32_t c : n.s[o]) settle_shortfall(c);
    }
  }
  if (area_bounded_) {
    cap_sizes(n, z);
    for (auto& list : bound_.candidates) list.clear();
  }
  if (!settle(n, z)) alive = false;
  const bool large_enough = !area_bounded_ || area_reachable(z);
  remove_dropped(n);
  if (!alive || !large_enough) return false;
  if (gap_ >= 0 && !join_values(n)) return false;
  return sizes_allow(n);
}

// List form: keeps the node's tuples that still matter, with their
// elements' kinds packed two bits a dimension in kinds_, counts present_,
// seed_first_, reach_ and moved_, and groups the tuples by their elements
// of U.
void Search::tally_tuples(Node& n) {
  ++stamp_;
  mark(n.u, kTaken);
  mark(n.v, kCandidate);
  mark(n.s, kLeftOut);
  uint32_t first_present = kNoTuple;
  kinds_.clear();
  rows_.fill(0);
  size_t kept = 0;
  for (const Entry& entry : n.tuples) {
    const Tuple& t = entry.tuple;
    const uint32_t index = entry.index;
    std::array<Kind, 4> k{};
    int taken_here = 0, open = 0, left_out = 0;
    bool inside = true;
    for (size_t d = 0; d < 4; ++d) {
      k[d] = kind(d, t[d]);
      inside = inside && k[d] != kNone;
      taken_here += k[d] == kTaken;
      open += k[d] == kCandidate;
      left_out += k[d] == kLeftOut;
    }
    if (!inside || left_out > 1) continue;
    n.tuples[kept++] = entry;
    kinds_.push_back(pack(k));
    if (taken_here == 4) {
      ++present_;
      first_present = std::min(first_present, index);
      if (area_bounded_)
        for (int64_t& row : rows_) ++row;
    } else if (area_bounded_ && taken_here == 3 && open == 1) {
      for (size_t d = 0; d < 4; ++d) rows_[d] += k[d] == kCandidate;
    }
    for (size_t d = 0; d < 4; ++d) {
      if (k[d] == kTaken) continue;
      // A tuple among U + V + {c} for the candidate or left-out c.
      if (left_out == 0 || k[d] == kLeftOut) ++reach_[d][static_cast<size_t>(t[d])];
      if (seeded_ && taken_here == 3 && open == 1 && index < seed_) moved_[d][static_cast<size_t>(t[d])] = 1;
    }
  }
  n.tuples.resize(kept);
  seed_first_ = first_present == seed_;
  // A field 01 (taken) has its low bit set and its high bit clear.
  group(n, n.u, kTaken, [](unsigned code) { return (code & ~(code >> 1) & 0x55u) != 0; });
}

// Bitset form: the masks and planes of U and U + V, present_, seed_first_,
// reach_ and moved_ by counts of boxes.
void Search::tally_cells(const Node& n) {
  taken_masks_ = masks_of(n.u);
  reach_masks_ = taken_masks_;
  const Masks open = masks_of(n.v);
  outside_masks_ = masks_of(n.s);
  for (size_t d = 0; d < 4; ++d) {
    reach_masks_[d] |= open[d];
    outside_masks_[d] |= open[d];
  }
  // U's planes serve only once U is full (faces_from_cells).
  if (taken_masks_[0] != 0 && taken_masks_[1] != 0 && taken_masks_[2] != 0 && taken_masks_[3] != 0) {
    make_planes(taken_masks_, taken_planes_);
  }
  make_planes(reach_masks_, reach_planes_);
  present_ = cells_->count(taken_masks_);
  if (area_bounded_) {
    for (size_t d = 0; d < 4; ++d) {
      Masks row = taken_masks_;
      row[d] = reach_masks_[d];
      rows_[d] = cells_->count(row);
    }
  }
  if (seeded_ && present_ > 0) {
    Tuple first{};
    seed_first_ = cells_->first_in(taken_masks_, first) && first == layout_.tuples[seed_];
  }
  fewest_taken_ = fewest_besides(taken_masks_);
  fewest_reach_ = fewest_besides(reach_masks_);
  const Tuple& seed = layout_.tuples[seed_];
  for (size_t d = 0; d < 4; ++d) {
    const size_t b = fewest_reach_[d];
    cells_->sums(d, outside_masks_[d], b, reach_masks_[b], reach_planes_[plane_at(d, b)].data(), reach_[d].data());
    if (!seeded_) continue;
    for (int32_t c : n.v[d])
      if (cells_->holds_before(with(taken_masks_, d, c), seed)) moved_[d][static_cast<size_t>(c)] = 1;
  }
}

// List form: the counts of element e of U (dimension dp) from its tuples,
// and its faces with each candidate and left-out element c of another
// dimension o in face_taken_ and face_open_: the present tuples holding e
// and c whose other two elements lie in U, and in U + V.
TakenCounts Search::faces_from_tuples(const Node& n, size_t dp, int32_t e) {
  TakenCounts counts;
  for (uint32_t at : bucket(dp, e)) {
    const Tuple& t = n.tuples[at].tuple;
    const uint8_t code = kinds_[at];
    std::array<size_t, 3> dims{};
    std::array<Kind, 3> kinds{};
    for (size_t q = 0, i = 0; q < 4; ++q) {
      if (q == dp) continue;
      dims[i] = q;
      kinds[i] = kind_in(code, q);
      ++i;
    }
    const std::array<bool, 3> in_u{kinds[0] == kTaken, kinds[1] == kTaken, kinds[2] == kTaken};
    const std::array<bool, 3> in_reach{in_u[0] || kinds[0] == kCandidate, in_u[1] || kinds[1] == kCandidate,
                                       in_u[2] || kinds[2] == kCandidate};
    counts.in_taken += in_u[0] && in_u[1] && in_u[2];
    counts.in_reach += in_reach[0] && in_reach[1] && in_reach[2];
    for (size_t i = 0; i < 3; ++i) {
      const size_t j = (i + 1) % 3, k = (i + 2) % 3;
      const size_t c = static_cast<size_t>(t[dims[i]]);
      if (kinds[i] == kTaken) {
        if (area_bounded_) face_open_[dims[i]][c] += in_reach[j] && in_reach[k];
        continue;
      }
      face_taken_[dims[i]][c] += in_u[j] && in_u[k];
      face_open_[dims[i]][c] += in_reach[j] && in_reach[k];
    }
  }
  return counts;
}

// faces_from_tuples in the bitset form.
TakenCounts Search::faces_from_cells(size_t dp, int32_t e) {
  const uint64_t element = uint64_t{1} << static_cast<unsigned>(e);
  const size_t ei = static_cast<size_t>(e);
  TakenCounts counts;
  // The counts with the rest in U are read only once U is full.
  const bool filled = taken_masks_[0] != 0 && taken_masks_[1] != 0 && taken_masks_[2] != 0 && taken_masks_[3] != 0;
  if (filled) {
    const size_t b_taken = fewest_taken_[dp];
    cells_->sums(dp, element, b_taken, taken_masks_[b_taken], taken_planes_[plane_at(dp, b_taken)].data(),
                 sums_.data());
    counts.in_taken = sums_[ei];
  }
  const size_t b_reach = fewest_reach_[dp];
  cells_->sums(dp, element, b_reach, reach_masks_[b_reach], reach_planes_[plane_at(dp, b_reach)].data(),
               sums_.data());
  counts.in_reach = sums_[ei];
  for (size_t o = 0; o < 4; ++o) {
    if (o == dp) continue;
    const size_t at = plane_at(o, dp);
    if (filled) cells_->sums(o, outside_masks_[o], dp, element, taken_planes_[at].data(), face_taken_[o].data());
    const uint64_t open_items = outside_masks_[o] | (area_bounded_ ? taken_masks_[o] : 0);
    cells_->sums(o, open_items, dp, element, reach_planes_[at].data(), face_open_[o].data());
  }
  return counts;
}

// Judges element e of U (dimension dp) by its counts, and the candidates
// and left-out elements of the other dimensions by their faces with it
// (which it clears); false when e cannot keep its tolerance below.
bool Search::judge_taken(const Node& n, const NodeSizes& z, size_t dp, const TakenCounts& counts) {
  bool alive = true;
  const int64_t absent_in_u = others(z.taken, dp, dp) - counts.in_taken;
  if (others(z.least, dp, dp) - counts.in_reach > noise_[dp]) alive = false;
  if (z.filled && absent_in_u > noise_[dp]) alive = false;
  taken_capacity_[dp] = std::min(taken_capacity_[dp], counts.in_reach + noise_[dp]);
  for (size_t o = 0; o < 4; ++o) {
    if (o == dp) continue;
    const int64_t face = others(z.least, dp, o);
    const int64_t face_in_u = others(z.taken, dp, o);
    const bool counts_for_o = dp == (o == 0 ? 1u : 0u);
    // With the area bounded: a 4-set below holding e and c (or grown by
    // c) has at most face_open + the lesser tolerance tuples in the box of
    // the other two dimensions, times at most the sizes of dp and o.
    const int64_t pair_tolerance = std::min(noise_[dp], noise_[o]);
    const std::array<int64_t, 2> pair_most{times(z.span[dp], z.span[o]), times(z.span[dp], z.span[o] + 1)};
    auto judge = [&](int32_t c, bool candidate) {
      const size_t ci = static_cast<size_t>(c);
      if (area_bounded_ && times(pair_most[candidate ? 0 : 1], face_open_[o][ci] + pair_tolerance) < needed_) {
        if (dropping_) {
          dropped_[o][ci] = 1;
        } else if (candidate) {
          dead_[o][ci] = round_;
        }
      }
      if (area_bounded_ && candidate) {
        pair_least_[o][ci][dp] = std::min(pair_least_[o][ci][dp], face_open_[o][ci] + pair_tolerance);
      }
      const int64_t shortfall = face - face_open_[o][ci];
      if (shortfall > noise_[dp] || shortfall > noise_[o]) dropped_[o][ci] = 1;
      shortfall_[o][ci] += std::max<int64_t>(0, shortfall);
      if (z.filled) {
        if (absent_in_u + face_in_u - face_taken_[o][ci] > noise_[dp]) dropped_[o][ci] = 1;
        if (counts_for_o) with_taken_[o][ci] += face_taken_[o][ci];
      }
      face_taken_[o][ci] = 0;
      face_open_[o][ci] = 0;
    };
    for (int32_t c : n.v[o]) judge(c, true);
    for (int32_t c : n.s[o]) judge(c, false);
    if (!area_bounded_) continue;
    for (int32_t f : n.u[o]) {
      const size_t fi = static_cast<size_t>(f);
      const int64_t capacity = face_open_[o][fi] + std::min(noise_[dp], noise_[o]);
      pair_capacity_[dp][o] = std::min(pair_capacity_[dp][o], capacity);
      pair_capacity_[o][dp] = std::min(pair_capacity_[o][dp], capacity);
      face_open_[o][fi] = 0;
    }
  }
  return alive;
}

// Drops the candidates and left-out elements that reach too few present
// tuples (or, U full, miss too many with U), with the area bounded marks
// the candidates dead that no wanted 4-set below holds and keeps in
// capacities_ per dimension what the others can hold; clears reach_ and
// with_taken_. False when an element of S extends every accepted 4-set
// below.
bool Search::settle(const Node& n, const NodeSizes& z) {
  bool alive = true;
  // Sizes of the sets of an accepted 4-set below as far as acceptance goes.
  std::array<int64_t, 4> open_most{};
  for (size_t d = 0; d < 4; ++d) open_most[d] = std::min(z.span[d], size_cap_[d]);
  for (size_t o = 0; o < 4; ++o) {
    const int64_t box = others(z.taken, o, o);
    const int64_t need = others(z.least, o, o) - noise_[o];
    const int64_t open_box = others(open_most, o, o);
    auto settle_one = [&](int32_t c) {
      const size_t ci = static_cast<size_t>(c);
      if (z.filled && box - with_taken_[o][ci] > noise_[o]) dropped_[o][ci] = 1;
      if (reach_[o][ci] < need) dropped_[o][ci] = 1;
      with_taken_[o][ci] = 0;
      reach_[o][ci] = 0;
    };
    for (int32_t c : n.v[o]) {
      const size_t ci = static_cast<size_t>(c);
      if (area_bounded_) {
        // A candidate whose every accepted 4-set below holding it has
        // less than the needed area is dropped (seeded, see dropping_) or
        // else dead: its left child is not entered, but it stays in V,
        // which the branching order reads.
        // Its box in X is at most its present tuples with U + V plus its
        // tolerance, and, for each dimension p of U, |X_p| times the box
        // of the other two, which its pairs with U's elements of p bound.
        int64_t capacity = reach_[o][ci] + noise_[o];
        for (size_t p = 0; p < 4; ++p)
          if (p != o) capacity = std::min(capacity, times(open_most[p], pair_least_[o][ci][p]));
        if (times(open_most[o], std::min(capacity, open_box)) < needed_) {
          if (dropping_) {
            dropped_[o][ci] = 1;
          } else {
            dead_[o][ci] = round_;
          }
        }
        if (dropped_[o][ci] == 0 && dead_[o][ci] != round_) bound_.candidates[o].push_back({capacity, c, pair_least_[o][ci]});
        pair_least_[o][ci] = {kHuge, kHuge, kHuge, kHuge};
      }
      settle_one(c);
    }
    // An element of S missing no tuple of U + V + {s} extends every
    // accepted 4-set below (values: within the gap of one of U's).
    const int64_t whole = others(z.span, o, o);
    for (int32_t c : n.s[o]) {
      const size_t ci = static_cast<size_t>(c);
      if (reach_[o][ci] >= whole && (o != 3 || near_taken_value(n, c))) alive = false;
      // Dropping: an element of S whose every grown 4-set falls short of
      // the needed area extends no wanted one.
      const int64_t grown_most = std::min(z.span[o] + 1, size_cap_[o]);
      if (dropping_ && times(grown_most, std::min(reach_[o][ci] + noise_[o], open_box)) < needed_) {
        dropped_[o][ci] = 1;
      }
      settle_one(c);
    }
  }
  return alive;
}

// Takes out of V and S the elements dropped, then (seeded) moves to S the
// candidates that would bring a present tuple before the seed.
void Search::remove_dropped(Node& n) {
  for (size_t d = 0; d < 4; ++d) {
    auto gone = [&](int32_t c) {
      const size_t ci = static_cast<size_t>(c);
      const bool drop = dropped_[d][ci] != 0;
      dropped_[d][ci] = 0;
      if (drop) moved_[d][ci] = 0;
      return drop;
    };
    std::erase_if(n.v[d], gone);
    std::erase_if(n.s[d], gone);
    if (!seeded_) continue;
    auto move = [&](int32_t c) {
      const size_t ci = static_cast<size_t>(c);
      if (moved_[d][ci] == 0) return false;
      moved_[d][ci] = 0;
      n.s[d].push_back(c);
      return true;
    };
    std::erase_if(n.v[d], move);
    for (int32_t c : n.s[d]) moved_[d][static_cast<size_t>(c)] = 0;
  }
}

// Sets size_cap_ from taken_capacity_: an element e of U in
// dimension q holds, in an accepted 4-set X below, at most its capacity
// in X's box of the other dimensions, so |X_o| times the least sizes of
// the two dimensions other than o and q is at most that capacity.
void Search::cap_sizes(const Node& n, const NodeSizes& z) {
  for (size_t o = 0; o < 4; ++o) {
    size_cap_[o] = kHuge;
    for (size_t q = 0; q < 4; ++q) {
      if (q == o || n.u[q].empty()) continue;
      size_cap_[o] = std::min(size_cap_[o], taken_capacity_[q] / std::max<int64_t>(1, others(z.least, o, q)));
    }
  }
  // A triple of U's elements of the other dimensions than o meets each
  // element of X_o in a tuple, present but for the least of the three
  // tolerances: |X_o| is at most the triples' least row in U + V (at most
  // their mean) plus that tolerance.
  for (size_t o = 0; o < 4; ++o) {
    const int64_t triples = others(z.taken, o, o);
    if (triples == 0) continue;
    int64_t tolerance = kHuge;
    for (size_t q = 0; q < 4; ++q)
      if (q != o) tolerance = std::min(tolerance, noise_[q]);
    size_cap_[o] = std::min(size_cap_[o], rows_[o] / triples + tolerance);
  }
  // Likewise a pair's capacity bounds the product of the other two sizes.
  for (size_t p = 0; p < 4; ++p) {
    for (size_t q = p + 1; q < 4; ++q) {
      const auto [r, s] = other_pair(p, q);
      size_cap_[r] = std::min(size_cap_[r], pair_capacity_[p][q] / z.least[s]);
      size_cap_[s] = std::min(size_cap_[s], pair_capacity_[p][q] / z.least[r]);
    }
  }
}

// Whether a 4-set below the node can reach the needed area, by the bound
// of largest_area on the figures refine gathered, kept in bound_ for the
// node's children.
bool Search::area_reachable(const NodeSizes& z) {
  bound_.taken = z.taken;
  bound_.span = z.span;
  bound_.size_cap = size_cap_;
  bound_.taken_capacity = taken_capacity_;
  bound_.pair_capacity = pair_capacity_;
  for (auto& list : bound_.candidates) std::sort(list.begin(), list.end(), std::greater<>());
  return largest_area(bound_, 0, 0, Step::kSame) >= needed_;
}

// The bound on the largest area of the subtree of the node described by
// `b`, or (`step`) of its child by candidate v of dimension d: for each
// dimension o, a set X below holds U's elements and k candidates, and each
// element x of X has at most its present tuples with U + V plus its
// tolerance in X's box of the other three dimensions (its capacity), so
// |X| times that box is at most (|U| + k) times the least capacity among
// U's and the k-th largest of the candidates', and at most the product of
// the other sets' sizes (each within size_cap); split into two pairs, the
// area is the product of the pairs' boxes, each bounded by the other
// pair's capacity. A child's capacities are at most the parent's: taking
// v adds v's capacity to U's, leaving it out removes one candidate.
int64_t Search::largest_area(const AreaBound& b, size_t d, int32_t v, Step step) const {
  std::array<int64_t, 4> taken = b.taken, span = b.span, size_cap = b.size_cap;
  std::array<int64_t, 4> taken_capacity = b.taken_capacity;
  std::array<std::array<int64_t, 4>, 4> pair_capacity = b.pair_capacity;
  if (step == Step::kLeave) --span[d];
  if (step == Step::kTake) {
    const auto it = std::find_if(b.candidates[d].begin(), b.candidates[d].end(),
                                 [v](const AreaBound::Candidate& c) { return c.element == v; });
    // A candidate dropped or dead: no wanted 4-set holds it.
    if (it == b.candidates[d].end()) return 0;
    // v joins U: its capacity and its pairs' with U's elements cap the
    // sizes as U's do (see cap_sizes).
    ++taken[d];
    taken_capacity[d] = b.taken[d] == 0 ? it->capacity : std::min(taken_capacity[d], it->capacity);
    for (size_t p = 0; p < 4; ++p) {
      if (p == d || taken[p] == 0) continue;
      pair_capacity[p][d] = pair_capacity[d][p] = std::min(pair_capacity[p][d], it->pair[p]);
    }
    std::array<int64_t, 4> least{};
    for (size_t q = 0; q < 4; ++q) least[q] = std::max(minimum_[q], taken[q]);
    for (size_t o = 0; o < 4; ++o) {
      for (size_t q = 0; q < 4; ++q) {
        if (q == o || taken[q] == 0) continue;
        size_cap[o] = std::min(size_cap[o], taken_capacity[q] / std::max<int64_t>(1, others(least, o, q)));
      }
    }
    for (size_t p = 0; p < 4; ++p) {
      for (size_t q = p + 1; q < 4; ++q) {
        const auto [r, s] = other_pair(p, q);
        size_cap[r] = std::min(size_cap[r], pair_capacity[p][q] / least[s]);
        size_cap[s] = std::min(size_cap[s], pair_capacity[p][q] / least[r]);
      }
    }
  }
  std::array<int64_t, 4> most{};
  for (size_t q = 0; q < 4; ++q) {
    most[q] = std::min(max_[q] != 0 ? std::min(span[q], max_[q]) : span[q], size_cap[q]);
  }
  int64_t bound = kHuge;
  for (size_t o = 0; o < 4; ++o) {
    int64_t cap = std::min(others(most, o, o), taken[o] == 0 ? kHuge : taken_capacity[o]);
    const bool skip_v = step != Step::kSame && o == d;
    int64_t best = times(taken[o], cap);
    int64_t k = 0;
    for (const AreaBound::Candidate& c : b.candidates[o]) {
      if (taken[o] + k >= most[o]) break;
      if (skip_v && c.element == v) continue;
      cap = std::min(cap, c.capacity);
      ++k;
      best = std::max(best, times(taken[o] + k, cap));
    }
    bound = std::min(bound, best);
  }
  for (size_t q = 1; q < 4; ++q) {
    const auto [r, s] = other_pair(0, q);
    const int64_t first = std::min(times(most[0], most[q]), pair_capacity[r][s]);
    const int64_t second = std::min(times(most[r], most[s]), pair_capacity[0][q]);
    bound = std::min(bound, times(first, second));
  }
  return bound;
}

// Whether the child of n by candidate v of dimension d (`step`) may hold
// a wanted 4-set by the parent's figures `b`; true where the floor is not
// read (above the pieces of the single root).
bool Search::worth_entering(const AreaBound& b, const Node& n, size_t d, int32_t v, Step step) const {
  const int64_t child_taken = taken(n.u) + (step == Step::kTake ? 1 : 0);
  if (!seeded_ && child_taken <= kPieceElements) return true;
  return largest_area(b, d, v, step) >= needed_area(n);
}

// Whether the sizes of U and U + V still allow a reported 4-set below.
bool Search::sizes_allow(const Node& n) const {
  int64_t area = 1;
  for (size_t d = 0; d < 4; ++d) {
    const int64_t reach = size_of(n.u[d]) + size_of(n.v[d]);
    if (reach < minimum_[d]) return false;
    if (max_[d] != 0 && size_of(n.u[d]) > max_[d]) return false;
    area = times(area, max_[d] != 0 ? std::min(reach, max_[d]) : reach);
  }
  return area >= needed_area(n);
}

// The least area a 4-set below the node must have to be reported: the
// minimum area and, with --top once K concepts are held, one more than the
// floor. Without seeds, not the floor above the pieces (U of fewer than
// two elements), where every shard must walk the same nodes.
int64_t Search::needed_area(const Node& n) const {
  if (replaying_ || area_floor_ == nullptr || (!seeded_ && taken(n.u) < kPieceElements)) return min_area_;
  const uint64_t floor = area_floor_->load(std::memory_order_relaxed);
  if (floor == 0) return min_area_;
  return std::max(min_area_, static_cast<int64_t>(std::min<uint64_t>(floor, static_cast<uint64_t>(kHuge))) + 1);
}

}  // namespace quadmine_closed::tolerant
