// The roots of the tolerant search: the seeds (each present tuple, with
// the candidates its concepts can hold) or the single root, and the
// hand-over of a seed's concepts in the output order.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "closed/internals/tolerant_node.h"

namespace quadmine_closed::tolerant {

Search::Search(const Layout& layout, const TolerantCells* cells, const MiningOptions& options,
               const std::atomic<uint64_t>* area_floor)
    : layout_(layout), cells_(cells), area_floor_(area_floor), stop_(options.stop), noise_(options.constraints.noise), max_(options.constraints.max_sizes),
      min_area_(options.constraints.min_area), gap_(options.constraints.gap), shard_index_(options.shard_index),
      shard_count_(options.shard_count) {
  const MinimumSizes& m = options.minimum;
  minimum_ = {m.users, m.tags, m.resources, m.values};
  seeded_ = false;
  area_bounded_ = min_area_ > 0 || area_floor_ != nullptr;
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
    dead_[d].assign(n, 0);
    pair_least_[d].assign(n, {kHuge, kHuge, kHuge, kHuge});
  }
  dropping_ = seeded_ && area_bounded_;
  mask_form_ = cells_ != nullptr && !area_bounded_ && gap_ < 0;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  mask_form_ = mask_form_ && __builtin_cpu_supports("popcnt");
#endif
  if (mask_form_) {
    for (size_t a = 0; a < 4; ++a)
      for (size_t b = 0; b < 4; ++b)
        if (a != b) pair_rows_[a][b] = cells_->pair_rows(a, b);
    wide_pairs_ = cells_->wide();
    small_planes_ = true;
    for (size_t a = 0; a < 4; ++a)
      for (size_t b = a + 1; b < 4; ++b) {
        const auto [r, s] = other_pair(a, b);
        small_planes_ = small_planes_ && layout.original[r].size() * layout.original[s].size() <= 128;
      }
    if (small_planes_) make_plane_tables();
  }
}

// With small planes: outer_rows_ and row_starts_ for every pair of
// dimensions.
void Search::make_plane_tables() {
  for (size_t a = 0; a < 4; ++a) {
    for (size_t b = a + 1; b < 4; ++b) {
      const auto [r, s] = other_pair(a, b);
      const size_t outer = layout_.original[r].size(), width = layout_.original[s].size();
      const size_t slot = plane_at(a, b);
      const auto set_bit = [](std::array<uint64_t, 2>& words, size_t at) { words[at / 64] |= uint64_t{1} << (at % 64); };
      for (size_t i = 0; i < outer; ++i) set_bit(row_starts_[slot], i * width);
      const size_t chunks = (outer + 7) / 8;
      std::vector<uint64_t>& table = outer_rows_[slot];
      table.assign(chunks * 512, 0);
      for (size_t chunk = 0; chunk < chunks; ++chunk) {
        for (size_t byte = 0; byte < 256; ++byte) {
          std::array<uint64_t, 2> rows{};
          for (size_t t = 0; t < 8; ++t) {
            const size_t i = chunk * 8 + t;
            if ((byte >> t & 1) == 0 || i >= outer) continue;
            for (size_t j = 0; j < width; ++j) set_bit(rows, i * width + j);
          }
          table[chunk * 512 + byte * 2] = rows[0];
          table[chunk * 512 + byte * 2 + 1] = rows[1];
        }
      }
    }
  }
}

// Seeded: explores the seeds first to last - 1 of the shard, their
// records to `out` in the output order.
void Search::run_seeds(uint32_t first, uint32_t last, RecordOut& out) {
  records_ = &out;
  for (uint32_t q = first; q < last; ++q) {
    if (!mine(q)) continue;
    seed_ = q;
    Node node;
    if (start_at(q, node)) {
      if (explores_masks()) {
        explore_masks(masks_of_node(node), nullptr);
      } else {
        explore(std::move(node));
      }
    }
    if (dropping_) hand_over_found();
  }
}

// Hands the seed's concepts held in found_ to the records in the output
// order: the order in which the search without the area's drops meets
// them. With --top, those the floor already refuses are left out first.
void Search::hand_over_found() {
  if (area_floor_ != nullptr) {
    const uint64_t floor = area_floor_->load(std::memory_order_relaxed);
    std::erase_if(found_, [&](const Found& f) {
      uint64_t area = 1;
      for (const auto& set : f.sets) area *= set.size();
      return area <= floor;
    });
  }
  if (found_.size() > 1) {
    for (Found& f : found_)
      for (auto& set : f.sets) std::sort(set.begin(), set.end());
    std::vector<size_t> items(found_.size());
    for (size_t i = 0; i < items.size(); ++i) items[i] = i;
    std::vector<size_t> order;
    replaying_ = true;
    area_bounded_ = false;
    Node n;
    if (start_at(seed_, n)) replay(std::move(n), std::move(items), order);
    replaying_ = false;
    area_bounded_ = true;
    for (size_t i : order) records_->put(found_[i].record, found_[i].absent);
  } else {
    for (const Found& f : found_) records_->put(f.record, f.absent);
  }
  found_.clear();
}

// Walks the search without the area's bounds from node n along the paths
// to the concepts `items` (indices in found_, all below n), appending each
// to `order` where it is met: at each node the branching candidate is
// taken by those that hold it, left first, as explore goes.
void Search::replay(Node n, std::vector<size_t> items, std::vector<size_t>& order) {
  while (refine(n)) {
    bool any_candidate = false;
    for (size_t d = 0; d < 4; ++d) any_candidate = any_candidate || !n.v[d].empty();
    if (!any_candidate || (full(n.u) && close(n))) break;
    const size_t d = branching_dimension(n);
    const int32_t v = n.v[d].front();
    n.v[d].erase(n.v[d].begin());
    const auto right = std::stable_partition(items.begin(), items.end(), [&](size_t i) {
      const std::vector<int32_t>& set = found_[i].sets[d];
      return std::binary_search(set.begin(), set.end(), v);
    });
    if (right != items.begin()) replay(with_taken(n, d, v), std::vector<size_t>(items.begin(), right), order);
    items.erase(items.begin(), right);
    if (items.empty()) return;
    n.s[d].push_back(v);
  }
  // The node's own concept (or, were the walk to lose its way, the rest in
  // the order found, so that nothing is lost).
  order.insert(order.end(), items.begin(), items.end());
}

// Not seeded: explores the whole search from the root, the records of
// the shard's pieces to `out`.
void Search::run_root(RecordOut& out) {
  if (layout_.tuples.empty()) return;
  records_ = &out;
  seed_ = 0;
  Node root;
  for (size_t d = 0; d < 4; ++d) {
    for (size_t e = 0; e < layout_.original[d].size(); ++e) root.v[d].push_back(static_cast<int32_t>(e));
  }
  if (cells_ == nullptr) {
    root.tuples.resize(layout_.tuples.size());
    for (uint32_t i = 0; i < root.tuples.size(); ++i) root.tuples[i] = {layout_.tuples[i], i};
  }
  if (explores_masks()) {
    explore_masks(masks_of_node(root), nullptr);
  } else {
    explore(std::move(root));
  }
}

// The node whose concepts have tuple q as their first present tuple:
// U = q's elements, V = the elements sharing enough tuples with each of
// them, S = those of them that no such concept holds (see the header),
// the tuples among U + V + S with at most one element in S. False when
// no concept can hold q.
bool Search::start_at(uint32_t q, Node& n) {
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
  if (area_bounded_ && !trim_seed(seed, n)) return false;
  if (!sizes_allow(n)) return false;
  if (cells_ == nullptr) gather_seed_tuples(n);
  return true;
}

// trim_seed's bounds of the 4-sets below `n` that hold `seed`.
Search::SeedBounds Search::seed_bounds(const Tuple& seed, const Node& n) const {
  // Per dimension: the least size, the most by acceptance (cap) and by
  // the node too (most), the seed element's capacity.
  SeedBounds b;
  std::array<int64_t, 4>& least = b.least;
  std::array<int64_t, 4>& cap = b.cap;
  std::array<int64_t, 4>& most = b.most;
  std::array<int64_t, 4>& capacity = b.capacity;
  std::array<std::array<int64_t, 4>, 4>& pair = b.pair;
  int64_t& bound = b.bound;
  for (size_t d = 0; d < 4; ++d) {
    least[d] = minimum_[d];
    cap[d] = kHuge;
    capacity[d] = layout_.degree(d, seed[d]) + noise_[d];
  }
  for (size_t p = 0; p < 4; ++p) {
    for (size_t q = p + 1; q < 4; ++q) {
      pair[p][q] = pair[q][p] = layout_.shared(p, seed[p], q, seed[q]) + std::min(noise_[p], noise_[q]);
      const auto [r, s] = other_pair(p, q);
      cap[r] = std::min(cap[r], pair[p][q] / least[s]);
      cap[s] = std::min(cap[s], pair[p][q] / least[r]);
    }
  }
  for (size_t o = 0; o < 4; ++o) {
    // The seed's row through dimension o (its other three elements) meets
    // every element of X_o, present but for the least of their
    // tolerances (see cap_sizes).
    std::array<size_t, 3> rest{};
    for (size_t q = 0, i = 0; q < 4; ++q)
      if (q != o) rest[i++] = q;
    const std::span<const int32_t> run = layout_.holding(rest[0], seed[rest[0]], rest[1], seed[rest[1]], rest[2]);
    const auto row = std::equal_range(run.begin(), run.end(), seed[rest[2]]);
    cap[o] = std::min(cap[o], static_cast<int64_t>(row.second - row.first) +
                                  std::min({noise_[rest[0]], noise_[rest[1]], noise_[rest[2]]}));
    for (size_t q = 0; q < 4; ++q)
      if (q != o) cap[o] = std::min(cap[o], capacity[q] / std::max<int64_t>(1, others(least, o, q)));
    most[o] = std::min(cap[o], 1 + size_of(n.v[o]));
  }
  bound = kHuge;
  for (size_t q = 1; q < 4; ++q) {
    const auto [r, s] = other_pair(0, q);
    bound = std::min(bound, times(std::min(times(most[0], most[q]), pair[r][s]),
                                  std::min(times(most[r], most[s]), pair[0][q])));
  }
  return b;
}

// With the area bounded, before the seed's tuples are gathered: whether a
// 4-set below can reach the needed area, by the bounds of refine (see
// cap_sizes and area_reachable) on the elements' tuples in the whole
// relation, which hold at least those within the node; drops the
// candidates and left-out elements that no wanted 4-set below holds or is
// grown by (see dropping_).
bool Search::trim_seed(const Tuple& seed, Node& n) {
  const int64_t needed = needed_area(n);
  const SeedBounds b = seed_bounds(seed, n);
  if (b.bound < needed) return false;
  for (size_t o = 0; o < 4; ++o)
    if (!trim_seed_dimension(seed, n, o, b, needed)) return false;
  return true;
}

// trim_seed's work on dimension `o`: drops its candidates and left-out
// elements that no 4-set below of area `needed` holds or is grown by;
// false when no candidate set of `o` can reach that area.
bool Search::trim_seed_dimension(const Tuple& seed, Node& n, size_t o, const SeedBounds& b, int64_t needed) {
  const std::array<int64_t, 4>& cap = b.cap;
  const std::array<int64_t, 4>& most = b.most;
  const std::array<int64_t, 4>& capacity = b.capacity;
  const int64_t box = others(most, o, o);
  // A candidate c's box of the other three dimensions in a 4-set below
  // holding it (or grown by it): at most its tuples plus its tolerance,
  // and, with the seed's element of p, most[p] times their shared tuples
  // plus the lesser tolerance; and at most the product over p of the
  // sizes of X_p, each at most the row of c and the seed's two other
  // elements through p plus the least of their tolerances.
  // Both lists are ascending in c, walked by cursors that gallop (back
  // to the start should c ever decrease).
  std::array<std::span<const std::pair<int32_t, int32_t>>, 4> partners{};
  std::array<std::span<const int32_t>, 4> rows{};
  std::array<int64_t, 4> row_tolerance{};
  for (size_t p = 0; p < 4; ++p) {
    if (p == o) continue;
    const Layout::Partners& list = layout_.partners[p][o];
    const size_t e = static_cast<size_t>(seed[p]);
    partners[p] = {list.items.data() + list.first[e], list.first[e + 1] - list.first[e]};
    const auto [q, r] = other_pair(o, p);
    rows[p] = layout_.holding(q, seed[q], r, seed[r], o);
    row_tolerance[p] = std::min({noise_[q], noise_[r], noise_[o]});
  }
  std::array<size_t, 4> partner_at{}, row_at{};
  int32_t last = -1;
  const auto capacity_of = [&](int32_t c) {
    if (c < last) {
      partner_at.fill(0);
      row_at.fill(0);
    }
    last = c;
    int64_t capacity_c = layout_.degree(o, c) + noise_[o];
    int64_t box_c = 1;
    for (size_t p = 0; p < 4; ++p) {
      if (p == o) continue;
      const auto list = partners[p];
      partner_at[p] = gallop(list, partner_at[p], [c](const std::pair<int32_t, int32_t>& x) { return x.first < c; });
      const int64_t together = partner_at[p] < list.size() && list[partner_at[p]].first == c ? list[partner_at[p]].second : 0;
      capacity_c = std::min(capacity_c, times(most[p], together + std::min(noise_[p], noise_[o])));
      row_at[p] = gallop(rows[p], row_at[p], [c](int32_t x) { return x < c; });
      const size_t row_end = gallop(rows[p], row_at[p], [c](int32_t x) { return x <= c; });
      box_c = times(box_c, std::min(most[p], static_cast<int64_t>(row_end - row_at[p]) + row_tolerance[p]));
    }
    return std::min(capacity_c, box_c);
  };
  // The candidates that no wanted 4-set below holds leave V; the others'
  // capacities bound the area as in area_reachable.
  capacities_.clear();
  size_t kept = 0;
  for (int32_t c : n.v[o]) {
    const int64_t capacity_c = capacity_of(c);
    if (times(most[o], std::min(capacity_c, box)) < needed) continue;
    n.v[o][kept++] = c;
    capacities_.push_back(capacity_c);
  }
  n.v[o].resize(kept);
  std::sort(capacities_.begin(), capacities_.end(), std::greater<>());
  int64_t least_box = std::min(box, capacity[o]);
  int64_t best = least_box;
  for (size_t k = 0; k < capacities_.size() && static_cast<int64_t>(k) + 1 < most[o]; ++k) {
    least_box = std::min(least_box, capacities_[k]);
    best = std::max(best, times(static_cast<int64_t>(k) + 2, least_box));
  }
  capacities_.clear();
  if (best < needed) return false;
  const int64_t grown = std::min(cap[o], 2 + size_of(n.v[o]));
  last = std::numeric_limits<int32_t>::max();  // S: the cursors start again
  std::erase_if(n.s[o], [&](int32_t c) { return times(grown, std::min(capacity_of(c), box)) < needed; });
  return true;
}

// The seed node's tuples: those among U + V + S with at most one element
// in S, in the order of the tuples of the guide dimension's elements.
void Search::gather_seed_tuples(Node& n) {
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
}

// The candidates of dimension o for the seed when no pair of its other
// elements constrains them: the elements sharing enough tuples with each
// of the seed's other elements, or every element when none is bounded.
void Search::partner_candidates(const Tuple& seed, size_t o, std::vector<int32_t>& out) const {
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
bool Search::triple_candidates(const Tuple& seed, size_t o, std::vector<int32_t>& out) const {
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

}  // namespace quadmine_closed::tolerant
