// The walk of the tolerant search: the binary branching, the closing of a
// node whose U + V is accepted, the contiguity of values and the records.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "closed/internals/tolerant_node.h"

namespace quadmine_closed::tolerant {

void Search::explore(Node n) {
  // The node's figures for its children's area bound (refine's bound_ is
  // rewritten by the children).
  std::optional<AreaBound> bound;
  for (;;) {
    ++nodes_;
    if (!refine(n)) return;
    if (area_bounded_) bound = bound_;
    bool any_candidate = false;
    for (size_t d = 0; d < 4; ++d) any_candidate = any_candidate || !n.v[d].empty();
    if (!any_candidate) {
      bool maximal = !seeded_ || seed_first_;
      for (size_t d = 0; d < 4; ++d) maximal = maximal && n.s[d].empty();
      if (maximal) emit(n.u, present_);
      return;
    }
    if (full(n.u) && close(n)) return;
    const size_t d = branching_dimension(n);
    const int32_t v = n.v[d].front();
    n.v[d].erase(n.v[d].begin());
    // A dead candidate (see refine) has no wanted 4-set in its left child,
    // which is not entered; a piece is still counted.
    const bool dead = area_bounded_ && dead_[d][static_cast<size_t>(v)] == round_;
    if (!seeded_ && taken(n.u) + 1 == kPieceElements) {
      if (mine(pieces_++) && !dead) explore(with_taken(n, d, v));
    } else if (!dead && (!area_bounded_ || worth_entering(*bound, n, d, v, Step::kTake))) {
      explore(with_taken(n, d, v));
    }
    n.s[d].push_back(v);
    if (area_bounded_ && !worth_entering(*bound, n, d, v, Step::kLeave)) return;
  }
}

// The left child of n: v joins U in dimension d.
Node Search::with_taken(const Node& n, size_t d, int32_t v) {
  Node left = n;
  left.u[d].push_back(v);
  return left;
}

size_t Search::branching_dimension(const Node& n) const {
  size_t best = 4;
  const bool filled = full(n.u);
  for (size_t d = 0; d < 4; ++d) {
    if (n.v[d].empty() || (!filled && !n.u[d].empty())) continue;
    if (best == 4 || n.v[d].size() < n.v[best].size()) best = d;
  }
  if (best == 4) {
    // Every dimension still empty in U has no candidate: refine has
    // already refused such a node, so this is unreachable; fall back to
    // any candidate to stay total.
    for (size_t d = 0; d < 4; ++d)
      if (!n.v[d].empty()) return d;
  }
  return best;
}

// Whether value c may join every accepted 4-set below n as far as the
// gap goes: it lies within the gap of one of U's values.
bool Search::near_taken_value(const Node& n, int32_t c) const {
  if (gap_ < 0) return true;
  for (int32_t e : n.u[3])
    if (std::abs(value_of(e) - value_of(c)) <= gap_) return true;
  return false;
}

// Keeps in V the values joined to U's values through U + V's values by
// steps of at most the gap, and in S those within the gap of one of
// them; false when U's values are not so joined to one another.
bool Search::join_values(Node& n) const {
  if (n.u[3].empty()) return true;
  std::vector<int32_t> reach(n.u[3]);
  reach.insert(reach.end(), n.v[3].begin(), n.v[3].end());
  std::sort(reach.begin(), reach.end());
  const int32_t low = *std::min_element(n.u[3].begin(), n.u[3].end());
  const int32_t high = *std::max_element(n.u[3].begin(), n.u[3].end());
  const size_t at_low = static_cast<size_t>(std::lower_bound(reach.begin(), reach.end(), low) - reach.begin());
  const size_t at_high = static_cast<size_t>(std::lower_bound(reach.begin(), reach.end(), high) - reach.begin());
  for (size_t i = at_low; i < at_high; ++i) {
    if (value_of(reach[i + 1]) - value_of(reach[i]) > gap_) return false;
  }
  size_t begin = at_low, end = at_high + 1;
  while (begin > 0 && value_of(reach[begin]) - value_of(reach[begin - 1]) <= gap_) --begin;
  while (end < reach.size() && value_of(reach[end]) - value_of(reach[end - 1]) <= gap_) ++end;
  const int64_t first = value_of(reach[begin]), last = value_of(reach[end - 1]);
  std::erase_if(n.v[3], [&](int32_t c) { return value_of(c) < first || value_of(c) > last; });
  // Between first and last every value lies within the gap of the run.
  std::erase_if(n.s[3], [&](int32_t c) { return value_of(c) < first - gap_ || value_of(c) > last + gap_; });
  return true;
}

// With U full: when U + V is accepted, the subtree's only possible
// concept is U + V; reports it unless an element of S extends it, it
// lies outside the bounds or (seeded) its first present tuple is not the
// seed, and returns true. Returns false, doing nothing, when U + V is not
// accepted.
bool Search::close(const Node& n) {
  std::array<int64_t, 4> sizes{};
  for (size_t d = 0; d < 4; ++d) sizes[d] = size_of(n.u[d]) + size_of(n.v[d]);
  int64_t present = 0;
  bool seed_first = false;
  const bool accepted = accepted_whole(n, sizes, present, seed_first);
  const bool finished = !accepted || (seeded_ && !seed_first) ||
                        (cells_ != nullptr ? extended_by_cells(n, sizes) : extended(n, sizes));
  for (size_t d = 0; d < 4; ++d)
    for (const std::vector<int32_t>* part : {&n.u[d], &n.v[d]})
      for (int32_t e : *part) absent_[d][static_cast<size_t>(e)] = 0;
  if (!accepted) return false;
  if (finished) return true;
  Sets whole;
  for (size_t d = 0; d < 4; ++d) {
    if (max_[d] != 0 && sizes[d] > max_[d]) return true;
    whole[d] = n.u[d];
    whole[d].insert(whole[d].end(), n.v[d].begin(), n.v[d].end());
  }
  emit(whole, present);
  return true;
}

// Whether L = U + V (of sizes `sizes`) is accepted; sets absent_ to the
// absent tuples in L of each of its elements, `present` to L's present
// tuples and `seed_first` to whether the seed is the first of them. In
// the list form, leaves L marked taken and S left out, for extended().
bool Search::accepted_whole(const Node& n, const std::array<int64_t, 4>& sizes, int64_t& present,
                            bool& seed_first) {
  // absent_ holds present tuples until turned into absent ones.
  if (cells_ != nullptr) {
    Masks whole = masks_of(n.u);
    const Masks open = masks_of(n.v);
    for (size_t d = 0; d < 4; ++d) whole[d] |= open[d];
    make_planes(whole, reach_planes_);
    fewest_reach_ = fewest_besides(whole);
    for (size_t d = 0; d < 4; ++d) {
      const size_t b = fewest_reach_[d];
      cells_->sums(d, whole[d], b, whole[b], reach_planes_[plane_at(d, b)].data(), absent_[d].data());
    }
    for (int32_t e : n.u[0]) present += absent_[0][static_cast<size_t>(e)];
    for (int32_t e : n.v[0]) present += absent_[0][static_cast<size_t>(e)];
    Tuple first{};
    seed_first = cells_->first_in(whole, first) && first == layout_.tuples[seed_];
  } else {
    ++stamp_;
    mark(n.u, kTaken);
    mark(n.v, kTaken);
    mark(n.s, kLeftOut);
    uint32_t first = kNoTuple;
    for (const Entry& entry : n.tuples) {
      const Tuple& t = entry.tuple;
      bool inside = true;
      for (size_t d = 0; d < 4 && inside; ++d) inside = kind(d, t[d]) == kTaken;
      if (!inside) continue;
      ++present;
      first = std::min(first, entry.index);
      for (size_t d = 0; d < 4; ++d) ++absent_[d][static_cast<size_t>(t[d])];
    }
    seed_first = first == seed_;
  }
  bool accepted = true;
  for (size_t d = 0; d < 4; ++d) {
    for (const std::vector<int32_t>* part : {&n.u[d], &n.v[d]}) {
      for (int32_t e : *part) {
        int64_t& count = absent_[d][static_cast<size_t>(e)];
        count = others(sizes, d, d) - count;
        accepted = accepted && count <= noise_[d];
      }
    }
  }
  return accepted;
}

// The lowest and highest value of L = U + V's values when a gap is set
// (kHuge and -kHuge for none), 0 and 0 when none is.
std::pair<int64_t, int64_t> Search::value_span(const Node& n) const {
  if (gap_ < 0) return {0, 0};
  int64_t low = kHuge, high = -kHuge;
  for (const std::vector<int32_t>* part : {&n.u[3], &n.v[3]}) {
    for (int32_t e : *part) {
      low = std::min(low, value_of(e));
      high = std::max(high, value_of(e));
    }
  }
  return {low, high};
}

// Whether an element of S extends the accepted L = U + V (marked taken by
// close, with absent_ holding its elements' absent tuples).
bool Search::extended(const Node& n, const std::array<int64_t, 4>& sizes) {
  const auto [low_value, high_value] = value_span(n);
  kinds_.clear();
  for (const Entry& entry : n.tuples) {
    std::array<Kind, 4> k{};
    for (size_t d = 0; d < 4; ++d) k[d] = kind(d, entry.tuple[d]);
    kinds_.push_back(pack(k));
  }
  group(n, n.s, kLeftOut, [](unsigned code) {
    int taken_here = 0;
    for (size_t d = 0; d < 4; ++d) taken_here += kind_in(code, d) == kTaken;
    return taken_here == 3;
  });
  for (size_t o = 0; o < 4; ++o) {
    for (int32_t s : n.s[o]) {
      if (o == 3 && gap_ >= 0 && (value_of(s) < low_value - gap_ || value_of(s) > high_value + gap_)) continue;
      int64_t count = 0;
      for (uint32_t at : bucket(o, s)) {
        const Tuple& t = n.tuples[at].tuple;
        ++count;
        for (size_t q = 0; q < 4; ++q)
          if (q != o) ++face_taken_[q][static_cast<size_t>(t[q])];
      }
      bool extends = others(sizes, o, o) - count <= noise_[o];
      for (size_t q = 0; q < 4; ++q) {
        if (q == o) continue;
        const int64_t face = others(sizes, q, o);
        for (const std::vector<int32_t>* part : {&n.u[q], &n.v[q]}) {
          for (int32_t e : *part) {
            const size_t ei = static_cast<size_t>(e);
            if (absent_[q][ei] + face - face_taken_[q][ei] > noise_[q]) extends = false;
            face_taken_[q][ei] = 0;
          }
        }
      }
      if (extends) return true;
    }
  }
  return false;
}

// extended() in the bitset form.
bool Search::extended_by_cells(const Node& n, const std::array<int64_t, 4>& sizes) {
  const auto [low_value, high_value] = value_span(n);
  Masks whole = masks_of(n.u);
  const Masks open = masks_of(n.v);
  for (size_t d = 0; d < 4; ++d) whole[d] |= open[d];
  // reach_planes_ holds L's planes (accepted_whole).
  std::array<int64_t, 64> shared{};
  for (size_t o = 0; o < 4; ++o) {
    uint64_t left_out = 0;
    for (int32_t s : n.s[o]) {
      if (o == 3 && gap_ >= 0 && (value_of(s) < low_value - gap_ || value_of(s) > high_value + gap_)) continue;
      left_out |= uint64_t{1} << static_cast<unsigned>(s);
    }
    const size_t b = fewest_reach_[o];
    cells_->sums(o, left_out, b, whole[b], reach_planes_[plane_at(o, b)].data(), sums_.data());
    for (uint64_t m = left_out; m != 0; m &= m - 1) {
      const int32_t s = std::countr_zero(m);
      if (others(sizes, o, o) - sums_[static_cast<size_t>(s)] > noise_[o]) continue;
      bool extends = true;
      for (size_t q = 0; q < 4 && extends; ++q) {
        if (q == o) continue;
        const int64_t face = others(sizes, q, o);
        cells_->sums(q, whole[q], o, m & (~m + 1), reach_planes_[plane_at(q, o)].data(), shared.data());
        for (uint64_t e = whole[q]; e != 0 && extends; e &= e - 1) {
          const size_t ei = static_cast<size_t>(std::countr_zero(e));
          if (absent_[q][ei] + face - shared[ei] > noise_[q]) extends = false;
        }
      }
      if (extends) return true;
    }
  }
  return false;
}

// Reports `sets` (dense ids, any order) with `present` present tuples
// when it reaches the minimum area and passes the floor.
void Search::emit(const Sets& sets, int64_t present) {
  if (replaying_) return;
  int64_t area = 1;
  for (size_t d = 0; d < 4; ++d) area = times(area, size_of(sets[d]));
  if (area < min_area_) return;
  // Below the floor of --top: the K concepts already handed over win.
  if (area_floor_ != nullptr && static_cast<uint64_t>(area) <= area_floor_->load(std::memory_order_relaxed)) return;
  for (size_t d = 0; d < 4; ++d) {
    record_[d].clear();
    for (int32_t e : sets[d]) record_[d].push_back(layout_.original[d][static_cast<size_t>(e)]);
    std::sort(record_[d].begin(), record_[d].end());
  }
  ++concepts_;
  if (dropping_) {
    found_.push_back({sets, record_, static_cast<uint64_t>(area - present)});
  } else {
    records_->put(record_, static_cast<uint64_t>(area - present));
  }
}

}  // namespace quadmine_closed::tolerant
