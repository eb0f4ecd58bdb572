/*
 * Turns the base's quadruples into the compact, indexed form that the search reads. The reduction
 * comes first, because it settles the tuples and the dense ids that both indexing steps use as
 * array positions and table sizes; neither of those steps reads the other's output. The tuples are
 * sorted once and stay ascending afterwards, since each relabelling keeps the order of ids within
 * its dimension. The indexes rely on this instead of sorting each element's tuples again.
 */
#include "closed/internals/tolerant_layout.h"

namespace quadmine_closed::tolerant {
namespace {

// Relabels `tuples` densely, keeping only the elements `keep` marks (all
// when it is empty), and drops the tuples holding another.
void relabel(std::vector<Tuple>& tuples, std::array<std::vector<int32_t>, 4>& ids,
             const std::array<std::vector<char>, 4>& keep) {
  // Maps each current id to its new one, or to -1 when dropped: ids {10, 20, 30} with keep {1, 0,
  // 1} give dense {0, -1, 1} and kept_ids {10, 30}.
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
    // Compacts in place: out never passes the tuple being read, so no unread tuple is overwritten.
    if (alive) tuples[out++] = n;
  }
  tuples.resize(out);
  ids = std::move(kept_ids);
}

// Fills layout.tuples and layout.original from `base`, reduced as
// build_layout says.
void reduce_base(const std::vector<Quadruple>& base, const std::array<int64_t, 4>& minimum,
                 const std::array<int64_t, 4>& noise, Layout& layout, MiningStats& stats) {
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
      // Every value was collected into ids above, so the search finds it exactly: with ids {3, 7,
      // 9}, 7 becomes 1.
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
    // With minimum {2, 3, 4, 5} and noise[0] = 4, need[0] is 3 * 4 * 5 - 4 = 56. A need of zero or
    // less removes nothing in that dimension.
    need[d] = product - noise[d];
  }
  // Dropping an element also takes its tuples from elements of the other dimensions, which may
  // then fall short, so degrees are recounted until a round drops nothing. Each further round has
  // removed at least one element, so the loop ends.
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
  stats.kept_quadruples = layout.tuples.size();
}

// Indexes the tuples by element: first and incident.
void index_elements(Layout& layout) {
  const std::vector<Tuple>& tuples = layout.tuples;
  const std::array<std::vector<int32_t>, 4>& ids = layout.original;

  for (size_t d = 0; d < 4; ++d) {
    std::vector<uint32_t>& first = layout.first[d];
    first.assign(ids[d].size() + 1, 0);
    // Counts go one slot up so that the running sum leaves each element's start in first[e]:
    // degrees 2, 0, 3 give {0, 2, 2, 5}.
    for (const Tuple& t : tuples) ++first[static_cast<size_t>(t[d]) + 1];
    for (size_t e = 0; e < ids[d].size(); ++e) first[e + 1] += first[e];
    layout.incident[d].resize(tuples.size());
    // A separate write cursor per element, because first must keep the starts.
    std::vector<uint32_t> at(first.begin(), first.end() - 1);
    for (size_t i = 0; i < tuples.size(); ++i) {
      layout.incident[d][at[static_cast<size_t>(tuples[i][d])]++] = {tuples[i], static_cast<uint32_t>(i)};
    }
  }
}

// Indexes the tuples by pairs of elements: partners, by_pair, pair_start.
void index_pairs(Layout& layout) {
  const std::vector<Tuple>& tuples = layout.tuples;
  const std::array<std::vector<int32_t>, 4>& ids = layout.original;
  std::vector<std::pair<int32_t, int32_t>> pairs;
  for (size_t a = 0; a < 4; ++a) {
    for (size_t b = 0; b < 4; ++b) {
      if (a == b) continue;
      pairs.clear();
      for (const Tuple& t : tuples) pairs.emplace_back(t[a], t[b]);
      std::sort(pairs.begin(), pairs.end());
      Layout::Partners& p = layout.partners[a][b];
      p.first.assign(ids[a].size() + 1, 0);
      // Each run of equal pairs becomes one item with its length: (0,1), (0,1), (0,4), (2,1) give
      // items (1,2), (4,1), (1,1), and with three elements first ends as {0, 2, 2, 3}.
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
        // Item counts 2, 1, 1 give starts 0, 2, 3.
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
          // Walking the previous pass's order is what keeps ties in place; next[e] is the next
          // free slot for key e.
          for (uint32_t i : order) sorted[next[static_cast<size_t>(tuples[i][key])]++] = i;
          order.swap(sorted);
        }
        std::vector<int32_t>& elements = layout.by_pair[x][y][o];
        elements.resize(order.size());
        // The order by x then y matches that of the partners items, so pair_start fits all third
        // dimensions o alike.
        for (size_t i = 0; i < order.size(); ++i) elements[i] = tuples[order[i]][o];
      }
    }
  }
}

}  // namespace

Layout build_layout(const std::vector<Quadruple>& base, const std::array<int64_t, 4>& minimum,
                    const std::array<int64_t, 4>& noise, MiningStats& stats) {
  Layout layout;
  reduce_base(base, minimum, noise, layout, stats);
  index_elements(layout);
  index_pairs(layout);
  return layout;
}

}  // namespace quadmine_closed::tolerant
