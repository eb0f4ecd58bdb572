#include "closed/tolerant_search.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "closed/ordered_tasks.h"
#include "closed/record_buffer.h"

namespace quadmine_closed {
namespace {

using Clock = std::chrono::steady_clock;
using Tuple = std::array<int32_t, 4>;

// A tuple with its position in the layout's ascending tuples, copied where
// a pass walks many of them, so that it reads them in order.
struct Entry {
  Tuple tuple;
  uint32_t index;
};
using Sets = std::array<std::vector<int32_t>, 4>;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Products of sizes saturate here, far below overflow, so that a
// tolerance can still be subtracted from them.
constexpr int64_t kHuge = std::numeric_limits<int64_t>::max() / 4;

int64_t times(int64_t a, int64_t b) {
  if (a == 0 || b == 0) return 0;
  if (a > kHuge / b) return kHuge;
  return std::min(a * b, kHuge);
}

int64_t size_of(const std::vector<int32_t>& v) { return static_cast<int64_t>(v.size()); }

// The first position from `from` on where `before` no longer holds, in a
// list where it holds on a prefix: exponential steps, then bisection, so
// that walking a list by increasing keys costs little more than its
// distinct keys met.
template <typename T, typename Before>
size_t gallop(std::span<const T> list, size_t from, Before before) {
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

  std::span<const Entry> tuples_of(size_t d, int32_t e) const {
    const Entry* begin = incident[d].data() + first[d][static_cast<size_t>(e)];
    return {begin, first[d][static_cast<size_t>(e) + 1] - first[d][static_cast<size_t>(e)]};
  }
};

// Relabels `tuples` densely, keeping only the elements `keep` marks (all
// when it is empty), and drops the tuples holding another.
void relabel(std::vector<Tuple>& tuples, std::array<std::vector<int32_t>, 4>& ids,
             const std::array<std::vector<char>, 4>& keep) {
  std::array<std::vector<int32_t>, 4> dense;
  std::array<std::vector<int32_t>, 4> kept_ids;
  for (size_t d = 0; d < 4; ++d) {
    dense[d].assign(ids[d].size(), -1);
    for (size_t i = 0; i < ids[d].size(); ++i) {
      if (!keep[d].empty() && keep[d][i] == 0) continue;
      dense[d][i] = static_cast<int32_t>(kept_ids[d].size());
      kept_ids[d].push_back(ids[d][i]);
    }
  }
  size_t out = 0;
  for (const Tuple& t : tuples) {
    Tuple n{};
    bool alive = true;
    for (size_t d = 0; d < 4; ++d) {
      n[d] = dense[d][static_cast<size_t>(t[d])];
      alive = alive && n[d] >= 0;
    }
    if (alive) tuples[out++] = n;
  }
  tuples.resize(out);
  ids = std::move(kept_ids);
}

Layout build_layout(const std::vector<Quadruple>& base, const std::array<int64_t, 4>& minimum,
                    const std::array<int64_t, 4>& noise, MiningStats& stats) {
  Layout layout;
  std::vector<Tuple>& tuples = layout.tuples;
  tuples.reserve(base.size());
  for (const Quadruple& q : base) tuples.push_back({q.user, q.tag, q.resource, q.value});
  std::sort(tuples.begin(), tuples.end());
  tuples.erase(std::unique(tuples.begin(), tuples.end()), tuples.end());
  stats.distinct_quadruples = tuples.size();

  std::array<std::vector<int32_t>, 4>& ids = layout.original;
  for (size_t d = 0; d < 4; ++d) {
    for (const Tuple& t : tuples) ids[d].push_back(t[d]);
    std::sort(ids[d].begin(), ids[d].end());
    ids[d].erase(std::unique(ids[d].begin(), ids[d].end()), ids[d].end());
  }
  for (Tuple& t : tuples) {
    for (size_t d = 0; d < 4; ++d) {
      t[d] = static_cast<int32_t>(std::lower_bound(ids[d].begin(), ids[d].end(), t[d]) - ids[d].begin());
    }
  }

  // An element of a concept has at least (product of the other minimum
  // sizes) - (its tolerance) present tuples inside the concept.
  std::array<int64_t, 4> need{};
  for (size_t d = 0; d < 4; ++d) {
    int64_t product = 1;
    for (size_t o = 0; o < 4; ++o)
      if (o != d) product = times(product, minimum[o]);
    need[d] = product - noise[d];
  }
  for (bool changed = true; changed;) {
    changed = false;
    std::array<std::vector<char>, 4> keep;
    std::array<std::vector<int64_t>, 4> degree;
    for (size_t d = 0; d < 4; ++d) degree[d].assign(ids[d].size(), 0);
    for (const Tuple& t : tuples)
      for (size_t d = 0; d < 4; ++d) ++degree[d][static_cast<size_t>(t[d])];
    for (size_t d = 0; d < 4; ++d) {
      keep[d].assign(ids[d].size(), 1);
      for (size_t e = 0; e < ids[d].size(); ++e) {
        if (degree[d][e] < need[d]) {
          keep[d][e] = 0;
          changed = true;
        }
      }
    }
    if (changed) relabel(tuples, ids, keep);
  }
  stats.kept_quadruples = tuples.size();

  for (size_t d = 0; d < 4; ++d) {
    std::vector<uint32_t>& first = layout.first[d];
    first.assign(ids[d].size() + 1, 0);
    for (const Tuple& t : tuples) ++first[static_cast<size_t>(t[d]) + 1];
    for (size_t e = 0; e < ids[d].size(); ++e) first[e + 1] += first[e];
    layout.incident[d].resize(tuples.size());
    std::vector<uint32_t> at(first.begin(), first.end() - 1);
    for (size_t i = 0; i < tuples.size(); ++i) {
      layout.incident[d][at[static_cast<size_t>(tuples[i][d])]++] = {tuples[i], static_cast<uint32_t>(i)};
    }
  }
  std::vector<std::pair<int32_t, int32_t>> pairs;
  for (size_t a = 0; a < 4; ++a) {
    for (size_t b = 0; b < 4; ++b) {
      if (a == b) continue;
      pairs.clear();
      for (const Tuple& t : tuples) pairs.emplace_back(t[a], t[b]);
      std::sort(pairs.begin(), pairs.end());
      Layout::Partners& p = layout.partners[a][b];
      p.first.assign(ids[a].size() + 1, 0);
      for (size_t i = 0; i < pairs.size();) {
        size_t j = i;
        while (j < pairs.size() && pairs[j] == pairs[i]) ++j;
        p.items.emplace_back(pairs[i].second, static_cast<int32_t>(j - i));
        ++p.first[static_cast<size_t>(pairs[i].first) + 1];
        i = j;
      }
      for (size_t e = 0; e < ids[a].size(); ++e) p.first[e + 1] += p.first[e];
    }
  }
  for (size_t x = 0; x < 4; ++x) {
    for (size_t y = x + 1; y < 4; ++y) {
      const Layout::Partners& p = layout.partners[x][y];
      std::vector<uint32_t>& start = layout.pair_start[x][y];
      start.resize(p.items.size());
      uint32_t at = 0;
      for (size_t i = 0; i < p.items.size(); ++i) {
        start[i] = at;
        at += static_cast<uint32_t>(p.items[i].second);
      }
      std::vector<uint32_t> order(tuples.size());
      std::vector<uint32_t> sorted(tuples.size());
      for (size_t o = 0; o < 4; ++o) {
        if (o == x || o == y) continue;
        // Least significant key first, each pass a stable counting sort.
        for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
        for (size_t key : {o, y, x}) {
          std::vector<uint32_t> next(ids[key].size() + 1, 0);
          for (const Tuple& t : tuples) ++next[static_cast<size_t>(t[key]) + 1];
          for (size_t e = 0; e + 1 < next.size(); ++e) next[e + 1] += next[e];
          for (uint32_t i : order) sorted[next[static_cast<size_t>(tuples[i][key])]++] = i;
          order.swap(sorted);
        }
        std::vector<int32_t>& elements = layout.by_pair[x][y][o];
        elements.resize(order.size());
        for (size_t i = 0; i < order.size(); ++i) elements[i] = tuples[order[i]][o];
      }
    }
  }
  return layout;
}

// Where an element stands at the node being refined.
enum Kind : uint64_t { kNone = 0, kTaken = 1, kCandidate = 2, kLeftOut = 3 };

// The node of the binary enumeration: U, V and S of each dimension, and
// the tuples that can still matter below it: those whose elements all lie
// in U + V + S, at most one of them in S.
struct Node {
  Sets u, v, s;
  std::vector<Entry> tuples;
};

constexpr uint32_t kNoTuple = std::numeric_limits<uint32_t>::max();

class Search {
 public:
  Search(const Layout& layout, const MiningOptions& options)
      : layout_(layout), noise_(options.constraints.noise), max_(options.constraints.max_sizes),
        min_area_(options.constraints.min_area), gap_(options.constraints.gap), shard_index_(options.shard_index),
        shard_count_(options.shard_count) {
    const MinimumSizes& m = options.minimum;
    minimum_ = {m.users, m.tags, m.resources, m.values};
    seeded_ = false;
    for (size_t d = 0; d < 4; ++d) {
      if (noise_[d] < others(minimum_, d, d)) seeded_ = true;
      int64_t after = 1, least_noise = noise_[0];
      for (size_t o = d + 1; o < 4; ++o) after = times(after, minimum_[o]);
      for (size_t o = 1; o <= d; ++o) least_noise = std::min(least_noise, noise_[o]);
      below_seed_left_out_[d] = after > least_noise;
      const size_t n = layout.original[d].size();
      mark_[d].assign(n, 0);
      slot_[d].assign(n, 0);
      face_taken_[d].assign(n, 0);
      face_open_[d].assign(n, 0);
      shortfall_[d].assign(n, 0);
      with_taken_[d].assign(n, 0);
      reach_[d].assign(n, 0);
      absent_[d].assign(n, 0);
      dropped_[d].assign(n, 0);
      moved_[d].assign(n, 0);
    }
  }

  // Whether the search starts from each present tuple (see seeded_).
  bool seeded() const { return seeded_; }

  // Seeded: explores the seeds first to last - 1 of the shard, their
  // records to `out` in the output order.
  void run_seeds(uint32_t first, uint32_t last, RecordOut& out) {
    records_ = &out;
    for (uint32_t q = first; q < last; ++q) {
      if (!mine(q)) continue;
      seed_ = q;
      Node node;
      if (start_at(q, node)) explore(std::move(node));
    }
  }

  // Not seeded: explores the whole search from the root, the records of
  // the shard's pieces to `out`.
  void run_root(RecordOut& out) {
    if (layout_.tuples.empty()) return;
    records_ = &out;
    seed_ = 0;
    Node root;
    for (size_t d = 0; d < 4; ++d) {
      for (size_t e = 0; e < layout_.original[d].size(); ++e) root.v[d].push_back(static_cast<int32_t>(e));
    }
    root.tuples.resize(layout_.tuples.size());
    for (uint32_t i = 0; i < root.tuples.size(); ++i) root.tuples[i] = {layout_.tuples[i], i};
    explore(std::move(root));
  }

  uint64_t concepts() const { return concepts_; }
  uint64_t nodes() const { return nodes_; }

 private:
  // Without seeds, the first two elements taken open a piece.
  static constexpr int64_t kPieceElements = 2;

  bool mine(uint64_t piece) const {
    return piece % static_cast<uint64_t>(shard_count_) == static_cast<uint64_t>(shard_index_ - 1);
  }

  // The product of `values` over the dimensions other than a and b.
  static int64_t others(const std::array<int64_t, 4>& values, size_t a, size_t b) {
    int64_t product = 1;
    for (size_t q = 0; q < 4; ++q)
      if (q != a && q != b) product = times(product, values[q]);
    return product;
  }

  // The node whose concepts have tuple q as their first present tuple:
  // U = q's elements, V = the elements sharing enough tuples with each of
  // them, S = those of them that no such concept holds (see the header),
  // the tuples among U + V + S with at most one element in S. False when
  // no concept can hold q.
  bool start_at(uint32_t q, Node& n) {
    const Tuple& seed = layout_.tuples[q];
    for (size_t o = 0; o < 4; ++o) {
      n.u[o] = {seed[o]};
      std::vector<int32_t>& v = n.v[o];
      if (!triple_candidates(seed, o, v)) partner_candidates(seed, o, v);
      if (below_seed_left_out_[o]) {
        const auto below = std::stable_partition(v.begin(), v.end(), [&](int32_t c) { return c < seed[o]; });
        n.s[o].assign(v.begin(), below);
        v.erase(v.begin(), below);
      }
      // Most seeds end here, before the other dimensions' candidates are
      // looked up.
      if (1 + size_of(v) < minimum_[o]) return false;
    }
    if (!sizes_allow(n)) return false;
    ++stamp_;
    mark(n.u, kTaken);
    mark(n.v, kCandidate);
    mark(n.s, kLeftOut);
    // Every tuple among U + V + S holds one element of the dimension whose
    // elements have the fewest tuples.
    size_t guide = 0;
    uint64_t least = 0;
    for (size_t o = 0; o < 4; ++o) {
      uint64_t total = 0;
      for (const std::vector<int32_t>* part : {&n.u[o], &n.v[o], &n.s[o]})
        for (int32_t e : *part) total += layout_.tuples_of(o, e).size();
      if (o == 0 || total < least) {
        least = total;
        guide = o;
      }
    }
    for (const std::vector<int32_t>* part : {&n.u[guide], &n.v[guide], &n.s[guide]}) {
      for (int32_t e : *part) {
        for (const Entry& entry : layout_.tuples_of(guide, e)) {
          const Tuple& t = entry.tuple;
          int left_out = 0;
          bool inside = true;
          for (size_t d = 0; d < 4 && inside; ++d) {
            const Kind k = kind(d, t[d]);
            inside = k != kNone;
            left_out += k == kLeftOut;
          }
          if (inside && left_out <= 1) n.tuples.push_back(entry);
        }
      }
    }
    return true;
  }

  // The candidates of dimension o for the seed when no pair of its other
  // elements constrains them: the elements sharing enough tuples with each
  // of the seed's other elements, or every element when none is bounded.
  void partner_candidates(const Tuple& seed, size_t o, std::vector<int32_t>& out) const {
    // Shared tuples element seed[a] needs with a candidate of dimension o.
    std::array<int64_t, 4> need{};
    size_t guide = 4;
    const auto length = [&](size_t b) {
      const Layout::Partners& p = layout_.partners[b][o];
      return p.first[static_cast<size_t>(seed[b]) + 1] - p.first[static_cast<size_t>(seed[b])];
    };
    for (size_t a = 0; a < 4; ++a) {
      if (a == o) continue;
      need[a] = others(minimum_, a, o) - std::min(noise_[a], noise_[o]);
      if (need[a] <= 0) continue;
      if (guide == 4 || length(a) < length(guide)) guide = a;
    }
    if (guide == 4) {
      for (size_t e = 0; e < layout_.original[o].size(); ++e)
        if (static_cast<int32_t>(e) != seed[o]) out.push_back(static_cast<int32_t>(e));
      return;
    }
    const Layout::Partners& p = layout_.partners[guide][o];
    const size_t g = static_cast<size_t>(seed[guide]);
    for (uint32_t i = p.first[g]; i < p.first[g + 1]; ++i) {
      const auto [c, count] = p.items[i];
      if (c == seed[o] || count < need[guide]) continue;
      bool fits = true;
      for (size_t a = 0; a < 4 && fits; ++a) {
        if (a == o || a == guide || need[a] <= 0) continue;
        fits = layout_.shared(a, seed[a], o, c) >= need[a];
      }
      if (fits) out.push_back(c);
    }
  }

  // The candidates of dimension o for the seed when some pair of the
  // seed's other elements constrains them: the tuples holding that pair and
  // a candidate number at least the minimum size of the fourth dimension,
  // and those missing count against all three. Each pair's tuples are
  // looked up, the fewest scanned; false when no pair constrains.
  bool triple_candidates(const Tuple& seed, size_t o, std::vector<int32_t>& out) const {
    struct Pair {
      size_t x, y;
      int64_t need;
    };
    std::array<Pair, 3> pairs{};
    size_t constrained = 0;
    std::array<size_t, 3> rest{};
    for (size_t q = 0, i = 0; q < 4; ++q)
      if (q != o) rest[i++] = q;
    for (size_t i = 0; i < 3; ++i) {
      const size_t x = rest[i], y = rest[(i + 1) % 3], q = rest[(i + 2) % 3];
      const int64_t need = minimum_[q] - std::min({noise_[x], noise_[y], noise_[o]});
      if (need > 0) pairs[constrained++] = {std::min(x, y), std::max(x, y), need};
    }
    if (constrained == 0) return false;
    size_t guide = 0;
    std::array<std::span<const int32_t>, 3> ranges{};
    for (size_t i = 0; i < constrained; ++i) {
      ranges[i] = layout_.holding(pairs[i].x, seed[pairs[i].x], pairs[i].y, seed[pairs[i].y], o);
      if (ranges[i].size() < ranges[guide].size()) guide = i;
    }
    // The seed's elements whose shared tuples with a candidate are bounded,
    // each with its partners in dimension o (ascending, like the runs).
    struct Shared {
      std::span<const std::pair<int32_t, int32_t>> partners;
      int64_t need;
    };
    std::array<Shared, 3> shared{};
    size_t bounded = 0;
    for (size_t a = 0; a < 4; ++a) {
      if (a == o) continue;
      const int64_t need = others(minimum_, a, o) - std::min(noise_[a], noise_[o]);
      if (need <= 0) continue;
      const Layout::Partners& p = layout_.partners[a][o];
      const size_t e = static_cast<size_t>(seed[a]);
      shared[bounded++] = {{p.items.data() + p.first[e], p.first[e + 1] - p.first[e]}, need};
    }
    // Every list is ascending in the candidate, so each is walked once,
    // by a cursor that gallops to the next candidate.
    std::array<size_t, 3> at{};
    std::array<size_t, 3> partner_at{};
    const std::span<const int32_t> scan = ranges[guide];
    for (size_t i = 0; i < scan.size();) {
      const int32_t c = scan[i];
      size_t j = i + 1;
      while (j < scan.size() && scan[j] == c) ++j;
      bool fits = c != seed[o] && static_cast<int64_t>(j - i) >= pairs[guide].need;
      for (size_t k = 0; k < constrained && fits; ++k) {
        if (k == guide) continue;
        const std::span<const int32_t> run = ranges[k];
        at[k] = gallop(run, at[k], [c](int32_t x) { return x < c; });
        const size_t end = gallop(run, at[k], [c](int32_t x) { return x <= c; });
        fits = static_cast<int64_t>(end - at[k]) >= pairs[k].need;
        at[k] = end;
      }
      for (size_t k = 0; k < bounded && fits; ++k) {
        const auto list = shared[k].partners;
        partner_at[k] = gallop(list, partner_at[k], [c](const std::pair<int32_t, int32_t>& x) { return x.first < c; });
        fits = partner_at[k] < list.size() && list[partner_at[k]].first == c &&
               list[partner_at[k]].second >= shared[k].need;
      }
      if (fits) out.push_back(c);
      i = j;
    }
    return true;
  }

  void explore(Node n) {
    for (;;) {
      ++nodes_;
      if (!refine(n)) return;
      bool any_candidate = false;
      for (size_t d = 0; d < 4; ++d) any_candidate = any_candidate || !n.v[d].empty();
      if (!any_candidate) {
        bool maximal = !seeded_ || first_present_ == seed_;
        for (size_t d = 0; d < 4; ++d) maximal = maximal && n.s[d].empty();
        if (maximal) emit(n.u, present_);
        return;
      }
      if (full(n.u) && close(n)) return;
      const size_t d = branching_dimension(n);
      const int32_t v = n.v[d].front();
      n.v[d].erase(n.v[d].begin());
      Node left = n;
      left.u[d].push_back(v);
      if (!seeded_ && taken(left.u) == kPieceElements) {
        if (mine(pieces_++)) explore(std::move(left));
      } else {
        explore(std::move(left));
      }
      n.s[d].push_back(v);
    }
  }

  static bool full(const Sets& u) {
    return !u[0].empty() && !u[1].empty() && !u[2].empty() && !u[3].empty();
  }

  static int64_t taken(const Sets& u) { return size_of(u[0]) + size_of(u[1]) + size_of(u[2]) + size_of(u[3]); }

  size_t branching_dimension(const Node& n) const {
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

  Kind kind(size_t d, int32_t e) const {
    const uint64_t m = mark_[d][static_cast<size_t>(e)];
    return (m >> 2) == stamp_ ? static_cast<Kind>(m & 3) : kNone;
  }

  void mark(const Sets& sets, Kind k) {
    for (size_t d = 0; d < 4; ++d)
      for (int32_t e : sets[d]) mark_[d][static_cast<size_t>(e)] = (stamp_ << 2) | k;
  }

  // Whether the sizes of U and U + V still allow a reported 4-set below.
  bool sizes_allow(const Node& n) const {
    int64_t area = 1;
    for (size_t d = 0; d < 4; ++d) {
      const int64_t reach = size_of(n.u[d]) + size_of(n.v[d]);
      if (reach < minimum_[d]) return false;
      if (max_[d] != 0 && size_of(n.u[d]) > max_[d]) return false;
      area = times(area, max_[d] != 0 ? std::min(reach, max_[d]) : reach);
    }
    return area >= min_area_;
  }

  static uint8_t pack(const std::array<Kind, 4>& k) {
    return static_cast<uint8_t>(k[0] | (k[1] << 2) | (k[2] << 4) | (k[3] << 6));
  }

  static Kind kind_in(unsigned code, size_t d) { return static_cast<Kind>((code >> (2 * d)) & 3); }

  // Groups the positions in n.tuples of the tuples whose packed kinds (in
  // kinds_, beside n.tuples) `keep` keeps by their elements of `sets` of
  // kind `which`, a tuple in as many groups as it has such elements:
  // bucket(d, e).
  template <typename Keep>
  void group(const Node& n, const Sets& sets, Kind which, Keep keep) {
    uint32_t slots = 0;
    for (size_t d = 0; d < 4; ++d)
      for (int32_t e : sets[d]) slot_[d][static_cast<size_t>(e)] = slots++;
    bucket_first_.assign(slots + 1, 0);
    const auto each = [&](auto take) {
      for (uint32_t at = 0; at < n.tuples.size(); ++at) {
        const unsigned code = kinds_[at];
        if (!keep(code)) continue;
        const Tuple& t = n.tuples[at].tuple;
        for (size_t d = 0; d < 4; ++d)
          if (kind_in(code, d) == which) take(slot_[d][static_cast<size_t>(t[d])], at);
      }
    };
    each([&](uint32_t slot, uint32_t) { ++bucket_first_[slot + 1]; });
    for (size_t i = 0; i < slots; ++i) bucket_first_[i + 1] += bucket_first_[i];
    bucket_.resize(bucket_first_[slots]);
    bucket_at_.assign(bucket_first_.begin(), bucket_first_.end() - 1);
    each([&](uint32_t slot, uint32_t at) { bucket_[bucket_at_[slot]++] = at; });
  }

  std::span<const uint32_t> bucket(size_t d, int32_t e) const {
    const uint32_t slot = slot_[d][static_cast<size_t>(e)];
    return {bucket_.data() + bucket_first_[slot], bucket_first_[slot + 1] - bucket_first_[slot]};
  }

  // Drops from V and S what cannot join (or extend) any 4-set below `n`,
  // moves to S the candidates that would bring a present tuple before the
  // seed; false when no concept lies below. With U full, sets present_ to
  // the present tuples of U and first_present_ to the first of them.
  bool refine(Node& n) {
    if (!sizes_allow(n)) return false;
    for (size_t d = 0; d < 4; ++d) {
      if (max_[d] != 0 && size_of(n.u[d]) == max_[d] && !n.v[d].empty()) {
        n.s[d].insert(n.s[d].end(), n.v[d].begin(), n.v[d].end());
        n.v[d].clear();
      }
    }
    ++stamp_;
    mark(n.u, kTaken);
    mark(n.v, kCandidate);
    mark(n.s, kLeftOut);
    const bool filled = full(n.u);
    std::array<int64_t, 4> least{};
    std::array<int64_t, 4> sizes{};
    std::array<int64_t, 4> span{};
    for (size_t d = 0; d < 4; ++d) {
      sizes[d] = size_of(n.u[d]);
      least[d] = std::max(minimum_[d], sizes[d]);
      span[d] = sizes[d] + size_of(n.v[d]);
    }
    present_ = 0;
    first_present_ = kNoTuple;
    // One pass keeps the tuples that still matter, with their elements'
    // kinds packed two bits a dimension, and counts what needs no grouping.
    kinds_.clear();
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
        first_present_ = std::min(first_present_, index);
      }
      for (size_t d = 0; d < 4; ++d) {
        if (k[d] == kTaken) continue;
        // A tuple among U + V + {c} for the candidate or left-out c.
        if (left_out == 0 || k[d] == kLeftOut) ++reach_[d][static_cast<size_t>(t[d])];
        if (seeded_ && taken_here == 3 && open == 1 && index < seed_) moved_[d][static_cast<size_t>(t[d])] = 1;
      }
    }
    n.tuples.resize(kept);
    // A field 01 (taken) has its low bit set and its high bit clear.
    group(n, n.u, kTaken, [](unsigned code) { return (code & ~(code >> 1) & 0x55u) != 0; });
    bool alive = true;
    for (size_t dp = 0; dp < 4 && alive; ++dp) {
      for (int32_t e : n.u[dp]) {
        int64_t present_in_u = 0;
        int64_t present_in_reach = 0;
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
          present_in_u += in_u[0] && in_u[1] && in_u[2];
          present_in_reach += in_reach[0] && in_reach[1] && in_reach[2];
          for (size_t i = 0; i < 3; ++i) {
            if (kinds[i] != kCandidate && kinds[i] != kLeftOut) continue;
            const size_t j = (i + 1) % 3, k = (i + 2) % 3;
            const size_t c = static_cast<size_t>(t[dims[i]]);
            face_taken_[dims[i]][c] += in_u[j] && in_u[k];
            face_open_[dims[i]][c] += in_reach[j] && in_reach[k];
          }
        }
        const int64_t absent_in_u = others(sizes, dp, dp) - present_in_u;
        if (others(least, dp, dp) - present_in_reach > noise_[dp]) alive = false;
        if (filled && absent_in_u > noise_[dp]) alive = false;
        for (size_t o = 0; o < 4; ++o) {
          if (o == dp) continue;
          const int64_t face = others(least, dp, o);
          const int64_t face_in_u = others(sizes, dp, o);
          const bool counts_for_o = dp == (o == 0 ? 1u : 0u);
          auto judge = [&](int32_t c) {
            const size_t ci = static_cast<size_t>(c);
            const int64_t shortfall = face - face_open_[o][ci];
            if (shortfall > noise_[dp] || shortfall > noise_[o]) dropped_[o][ci] = 1;
            shortfall_[o][ci] += std::max<int64_t>(0, shortfall);
            if (filled) {
              if (absent_in_u + face_in_u - face_taken_[o][ci] > noise_[dp]) dropped_[o][ci] = 1;
              if (counts_for_o) with_taken_[o][ci] += face_taken_[o][ci];
            }
            face_taken_[o][ci] = 0;
            face_open_[o][ci] = 0;
          };
          for (int32_t c : n.v[o]) judge(c);
          for (int32_t c : n.s[o]) judge(c);
        }
      }
      if (n.u[dp].empty()) continue;
      for (size_t o = 0; o < 4; ++o) {
        if (o == dp) continue;
        auto settle = [&](int32_t c) {
          const size_t ci = static_cast<size_t>(c);
          if (shortfall_[o][ci] > noise_[o]) dropped_[o][ci] = 1;
          shortfall_[o][ci] = 0;
        };
        for (int32_t c : n.v[o]) settle(c);
        for (int32_t c : n.s[o]) settle(c);
      }
    }
    for (size_t o = 0; o < 4; ++o) {
      const int64_t box = others(sizes, o, o);
      const int64_t need = others(least, o, o) - noise_[o];
      auto settle = [&](int32_t c) {
        const size_t ci = static_cast<size_t>(c);
        if (filled && box - with_taken_[o][ci] > noise_[o]) dropped_[o][ci] = 1;
        if (reach_[o][ci] < need) dropped_[o][ci] = 1;
        with_taken_[o][ci] = 0;
        reach_[o][ci] = 0;
      };
      for (int32_t c : n.v[o]) settle(c);
      // An element of S missing no tuple of U + V + {s} extends every
      // accepted 4-set below (values: within the gap of one of U's).
      const int64_t whole = others(span, o, o);
      for (int32_t c : n.s[o]) {
        if (reach_[o][static_cast<size_t>(c)] >= whole && (o != 3 || near_taken_value(n, c))) alive = false;
        settle(c);
      }
    }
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
    if (!alive) return false;
    if (gap_ >= 0 && !join_values(n)) return false;
    return sizes_allow(n);
  }

  int64_t value_of(int32_t e) const { return layout_.original[3][static_cast<size_t>(e)]; }

  // Whether value c may join every accepted 4-set below n as far as the
  // gap goes: it lies within the gap of one of U's values.
  bool near_taken_value(const Node& n, int32_t c) const {
    if (gap_ < 0) return true;
    for (int32_t e : n.u[3])
      if (std::abs(value_of(e) - value_of(c)) <= gap_) return true;
    return false;
  }

  // Keeps in V the values joined to U's values through U + V's values by
  // steps of at most the gap, and in S those within the gap of one of
  // them; false when U's values are not so joined to one another.
  bool join_values(Node& n) const {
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
  bool close(const Node& n) {
    ++stamp_;
    mark(n.u, kTaken);
    mark(n.v, kTaken);
    mark(n.s, kLeftOut);
    std::array<int64_t, 4> sizes{};
    for (size_t d = 0; d < 4; ++d) sizes[d] = size_of(n.u[d]) + size_of(n.v[d]);
    int64_t present = 0;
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
    // absent_ holds present tuples until turned into absent ones.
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
    const bool finished = !accepted || (seeded_ && first != seed_) || extended(n, sizes);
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

  // Whether an element of S extends the accepted L = U + V (marked taken by
  // close, with absent_ holding its elements' absent tuples).
  bool extended(const Node& n, const std::array<int64_t, 4>& sizes) {
    int64_t low_value = 0, high_value = 0;
    if (gap_ >= 0) {
      low_value = kHuge;
      high_value = -kHuge;
      for (const std::vector<int32_t>* part : {&n.u[3], &n.v[3]}) {
        for (int32_t e : *part) {
          low_value = std::min(low_value, value_of(e));
          high_value = std::max(high_value, value_of(e));
        }
      }
    }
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

  // Reports `sets` (dense ids, any order) with `present` present tuples
  // when it reaches the minimum area.
  void emit(const Sets& sets, int64_t present) {
    int64_t area = 1;
    for (size_t d = 0; d < 4; ++d) area = times(area, size_of(sets[d]));
    if (area < min_area_) return;
    for (size_t d = 0; d < 4; ++d) {
      record_[d].clear();
      for (int32_t e : sets[d]) record_[d].push_back(layout_.original[d][static_cast<size_t>(e)]);
      std::sort(record_[d].begin(), record_[d].end());
    }
    ++concepts_;
    records_->put(record_, static_cast<uint64_t>(area - present));
  }

  const Layout& layout_;
  RecordOut* records_ = nullptr;
  std::array<int64_t, 4> minimum_{};
  const std::array<int64_t, 4> noise_;
  const std::array<int64_t, 4> max_;
  const int64_t min_area_;
  const int64_t gap_;
  const int shard_index_;
  const int shard_count_;
  // True when every concept holds a present tuple (some tolerance is below
  // the box its element lies in at the minimum sizes): the search then
  // starts from each present tuple, the first of its concepts.
  bool seeded_ = false;
  uint32_t seed_ = 0;
  // Per dimension, seeded: whether a concept whose first present tuple is
  // the seed can hold no element below the seed's there (see the header).
  std::array<bool, 4> below_seed_left_out_{};

  // Per element, indexed by dimension then dense id: its kind at the
  // current stamp, and scratch counters, all zero between uses.
  std::array<std::vector<uint64_t>, 4> mark_;
  uint64_t stamp_ = 0;
  std::array<std::vector<uint32_t>, 4> slot_;       // its bucket in group
  std::array<std::vector<int64_t>, 4> face_taken_;  // present tuples with an element of U, rest in U
  std::array<std::vector<int64_t>, 4> face_open_;   // the same, rest in U + V
  std::array<std::vector<int64_t>, 4> shortfall_;   // absent tuples forced against one dimension of U
  std::array<std::vector<int64_t>, 4> with_taken_;  // present tuples with U
  std::array<std::vector<int64_t>, 4> reach_;       // present tuples with U + V
  std::array<std::vector<int64_t>, 4> absent_;      // absent tuples of an element of U + V (close)
  std::array<std::vector<char>, 4> dropped_;
  std::array<std::vector<char>, 4> moved_;  // would bring a present tuple before the seed
  std::vector<uint32_t> bucket_first_;
  std::vector<uint32_t> bucket_;
  std::vector<uint32_t> bucket_at_;
  std::vector<uint8_t> kinds_;  // refine: the kinds of n.tuples' elements, two bits a dimension

  int64_t present_ = 0;
  uint32_t first_present_ = kNoTuple;
  RecordSets record_;
  uint64_t concepts_ = 0;
  uint64_t nodes_ = 0;
  uint64_t pieces_ = 0;
};

// Seeds a task of the threaded search holds: heavy seeds come in runs (the
// first users' tuples), so a task stays short beside the run, while the
// hand-over of its records costs little beside its work.
constexpr uint64_t kSeedsPerTask = 256;

void add_counts(MiningStats& stats, const Search& search) {
  stats.concepts += search.concepts();
  stats.nodes += search.nodes();
}

}  // namespace

void mine_tolerant_concepts(const std::vector<Quadruple>& base, const MiningOptions& options, ConceptSink& sink,
                            MiningStats& stats) {
  Clock::time_point start = Clock::now();
  const MinimumSizes& m = options.minimum;
  const Layout layout =
      build_layout(base, {m.users, m.tags, m.resources, m.values}, options.constraints.noise, stats);
  stats.reduce_seconds = seconds_since(start);
  start = Clock::now();
  Search first(layout, options);
  if (!first.seeded()) {
    if (options.progress != nullptr) options.progress->pieces_total.store(1, std::memory_order_relaxed);
    SinkOut out(sink);
    first.run_root(out);
    add_counts(stats, first);
    if (options.progress != nullptr) options.progress->pieces_done.store(1, std::memory_order_relaxed);
  } else {
    const uint64_t seeds = layout.tuples.size();
    const uint64_t ranges = (seeds + kSeedsPerTask - 1) / kSeedsPerTask;
    const auto bound = [&](uint64_t r) { return static_cast<uint32_t>(std::min(seeds, r * kSeedsPerTask)); };
    if (options.progress != nullptr) options.progress->pieces_total.store(ranges, std::memory_order_relaxed);
    const auto count_range = [&] {
      if (options.progress != nullptr) options.progress->pieces_done.fetch_add(1, std::memory_order_relaxed);
    };
    if (options.threads == 1) {
      SinkOut out(sink);
      for (uint64_t r = 0; r < ranges; ++r) {
        first.run_seeds(bound(r), bound(r + 1), out);
        count_range();
      }
      add_counts(stats, first);
    } else {
      // Each thread its own search (its scratch is per element); the
      // records reach the sink in seed order.
      struct SeedRange {
        uint32_t first = 0, last = 0;
      };
      struct SeedRunner {
        Search search;
        std::function<void()> count;
        void run(SeedRange& range, RecordOut& out) {
          search.run_seeds(range.first, range.last, out);
          count();
        }
      };
      OrderedTasks<SeedRange, SeedRunner> tasks(
          options.threads, options.unit_buffer_values,
          [&] { return std::make_unique<SeedRunner>(SeedRunner{Search(layout, options), count_range}); }, sink);
      for (uint64_t r = 0; r < ranges; ++r) tasks.add({bound(r), bound(r + 1)});
      for (const auto& runner : tasks.finish()) add_counts(stats, runner->search);
    }
  }
  stats.mine_seconds = seconds_since(start);
}

}  // namespace quadmine_closed
