#ifndef QUADMINE_CLOSED_INTERNALS_TOLERANT_LAYOUT_H_
#define QUADMINE_CLOSED_INTERNALS_TOLERANT_LAYOUT_H_

// The tolerant search's view of the base (see tolerant_search.h): without
// repeats, reduced, relabelled densely and indexed by element and by pairs
// of elements, shared read-only by every thread's search.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "closed/closed_miner.h"

namespace quadmine_closed::tolerant {

using Tuple = std::array<int32_t, 4>;

// A tuple with its position in the layout's ascending tuples, copied where
// a pass walks many of them, so that it reads them in order.
struct Entry {
  Tuple tuple;
  uint32_t index;
};
using Sets = std::array<std::vector<int32_t>, 4>;

// Products of sizes saturate here, far below overflow, so that a
// tolerance can still be subtracted from them.
constexpr int64_t kHuge = std::numeric_limits<int64_t>::max() / 4;

inline int64_t times(int64_t a, int64_t b) {
  if (a == 0 || b == 0) return 0;
  if (a > kHuge / b) return kHuge;
  return std::min(a * b, kHuge);
}

inline int64_t size_of(const std::vector<int32_t>& v) { return static_cast<int64_t>(v.size()); }

// The first position from `from` on where `before` no longer holds, in a
// list where it holds on a prefix: exponential steps, then bisection, so
// that walking a list by increasing keys costs little more than its
// distinct keys met.
template <typename T, typename Before>
inline size_t gallop(std::span<const T> list, size_t from, Before before) {
  size_t step = 1;
  size_t low = from;
  size_t high = from;
  while (high < list.size() && before(list[high])) {
    low = high + 1;
    high += step;
    step *= 2;
  }
  high = std::min(high, list.size());
  return static_cast<size_t>(std::partition_point(list.begin() + static_cast<std::ptrdiff_t>(low),
                                                  list.begin() + static_cast<std::ptrdiff_t>(high), before) -
                             list.begin());
}

// The base without repeats, reduced, relabelled densely (keeping each
// dimension's order) and indexed by element.
struct Layout {
  std::array<std::vector<int32_t>, 4> original;  // dense id -> original id
  std::vector<Tuple> tuples;                     // ascending
  // The tuples holding element e of dimension d: incident[d][first[d][e]] up
  // to incident[d][first[d][e + 1]].
  std::array<std::vector<uint32_t>, 4> first;
  std::array<std::vector<Entry>, 4> incident;

  // The elements of dimension b sharing tuples with element e of dimension
  // a, ascending, each with the number of tuples they share:
  // partners[a][b].items[partners[a][b].first[e] ...].
  struct Partners {
    std::vector<uint32_t> first;
    std::vector<std::pair<int32_t, int32_t>> items;
  };
  std::array<std::array<Partners, 4>, 4> partners;

  // The tuples element e of dimension a shares with element c of dimension b.
  int64_t shared(size_t a, int32_t e, size_t b, int32_t c) const {
    const Partners& p = partners[a][b];
    const auto begin = p.items.begin() + p.first[static_cast<size_t>(e)];
    const auto end = p.items.begin() + p.first[static_cast<size_t>(e) + 1];
    const auto it = std::lower_bound(begin, end, std::pair<int32_t, int32_t>{c, 0},
                                     [](const auto& x, const auto& y) { return x.first < y.first; });
    return it != end && it->first == c ? it->second : 0;
  }

  // Per pair of dimensions x < y and third dimension o: the o-elements of
  // the tuples ordered by their elements of x, y, then o, so that the
  // tuples holding one pair (ex, ey) are a run sorted by o. The runs follow
  // the pairs of partners[x][y] in order; pair_start[x][y][i] is where the
  // run of its i-th item begins.
  std::array<std::array<std::array<std::vector<int32_t>, 4>, 4>, 4> by_pair;
  std::array<std::array<std::vector<uint32_t>, 4>, 4> pair_start;

  // The o-elements, ascending with repeats, of the tuples holding element
  // ex of dimension x and ey of y (x < y).
  std::span<const int32_t> holding(size_t x, int32_t ex, size_t y, int32_t ey, size_t o) const {
    const Partners& p = partners[x][y];
    const auto begin = p.items.begin() + p.first[static_cast<size_t>(ex)];
    const auto end = p.items.begin() + p.first[static_cast<size_t>(ex) + 1];
    const auto it = std::lower_bound(begin, end, std::pair<int32_t, int32_t>{ey, 0},
                                     [](const auto& l, const auto& r) { return l.first < r.first; });
    if (it == end || it->first != ey) return {};
    const size_t i = static_cast<size_t>(it - p.items.begin());
    return {by_pair[x][y][o].data() + pair_start[x][y][i], static_cast<size_t>(it->second)};
  }

  // The number of tuples holding element e of dimension d.
  int64_t degree(size_t d, int32_t e) const {
    return static_cast<int64_t>(first[d][static_cast<size_t>(e) + 1] - first[d][static_cast<size_t>(e)]);
  }

  std::span<const Entry> tuples_of(size_t d, int32_t e) const {
    const Entry* begin = incident[d].data() + first[d][static_cast<size_t>(e)];
    return {begin, first[d][static_cast<size_t>(e) + 1] - first[d][static_cast<size_t>(e)]};
  }
};

// The layout of `base`: the tuples without repeats, the elements with fewer
// present tuples than the product of the other dimensions' `minimum` sizes
// less their `noise` removed to a fixpoint, then relabelled densely and
// indexed. Sets stats' distinct and kept quadruples. Throws only
// std::bad_alloc.
Layout build_layout(const std::vector<Quadruple>& base, const std::array<int64_t, 4>& minimum,
                    const std::array<int64_t, 4>& noise, MiningStats& stats);

}  // namespace quadmine_closed::tolerant

#endif  // QUADMINE_CLOSED_INTERNALS_TOLERANT_LAYOUT_H_
