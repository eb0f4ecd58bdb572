#include "closed/relation.h"

#include <algorithm>
#include <cstddef>

namespace quadmine_closed {
namespace {

int32_t field(const Quadruple& q, int dimension) {
  switch (dimension) {
    case 0: return q.user;
    case 1: return q.tag;
    case 2: return q.resource;
    default: return q.value;
  }
}

// Dense ids of one dimension, ascending like the original ones: `ids[i]`
// for base[i], and `values` the original id of each dense one.
void relabel(const std::vector<Quadruple>& base, int dimension, std::vector<int32_t>& values, std::vector<Id>& ids) {
  ids.resize(base.size());
  if (base.empty()) return;
  int32_t low = field(base[0], dimension);
  int32_t high = low;
  for (const Quadruple& q : base) {
    low = std::min(low, field(q, dimension));
    high = std::max(high, field(q, dimension));
  }
  const uint64_t range = static_cast<uint64_t>(static_cast<int64_t>(high) - low) + 1;
  if (range <= 4 * static_cast<uint64_t>(base.size()) + 4096) {
    // Identifiers are usually small: a table over their range, no sorting.
    std::vector<Id> dense(range, 0);
    for (const Quadruple& q : base) dense[static_cast<uint64_t>(static_cast<int64_t>(field(q, dimension)) - low)] = 1;
    Id next = 0;
    for (uint64_t v = 0; v < range; ++v) {
      if (dense[v] != 0) {
        dense[v] = next++;
        values.push_back(static_cast<int32_t>(static_cast<int64_t>(low) + static_cast<int64_t>(v)));
      }
    }
    for (size_t i = 0; i < base.size(); ++i) {
      ids[i] = dense[static_cast<uint64_t>(static_cast<int64_t>(field(base[i], dimension)) - low)];
    }
    return;
  }
  values.reserve(base.size());
  for (const Quadruple& q : base) values.push_back(field(q, dimension));
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  for (size_t i = 0; i < base.size(); ++i) {
    ids[i] = static_cast<Id>(std::lower_bound(values.begin(), values.end(), field(base[i], dimension)) - values.begin());
  }
}

// The distinct tuples in ascending order. Sorting one 64-bit key per tuple
// is much faster than sorting the tuples, and the key fits whenever the
// product of the dimension sizes does.
std::vector<std::array<Id, 4>> distinct_tuples(const std::array<std::vector<Id>, 4>& ids,
                                              const std::array<std::vector<int32_t>, 4>& values) {
  const size_t n = ids[0].size();
  std::vector<std::array<Id, 4>> tuples;
  unsigned __int128 product = 1;
  for (const auto& v : values) product *= static_cast<unsigned __int128>(std::max<size_t>(v.size(), 1));
  if (product <= static_cast<unsigned __int128>(UINT64_MAX)) {
    std::array<uint64_t, 4> size{};
    for (size_t k = 0; k < 4; ++k) size[k] = std::max<uint64_t>(values[k].size(), 1);
    std::vector<uint64_t> keys(n);
    for (size_t i = 0; i < n; ++i) keys[i] = ((ids[0][i] * size[1] + ids[1][i]) * size[2] + ids[2][i]) * size[3] + ids[3][i];
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    tuples.resize(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
      uint64_t key = keys[i];
      for (size_t k = 4; k-- > 0;) {
        tuples[i][k] = static_cast<Id>(key % size[k]);
        key /= size[k];
      }
    }
    return tuples;
  }
  tuples.resize(n);
  for (size_t i = 0; i < n; ++i) tuples[i] = {ids[0][i], ids[1][i], ids[2][i], ids[3][i]};
  std::sort(tuples.begin(), tuples.end());
  tuples.erase(std::unique(tuples.begin(), tuples.end()), tuples.end());
  return tuples;
}

}  // namespace

int64_t minimum_of(const MinimumSizes& m, int dimension) {
  switch (dimension) {
    case 0: return m.users;
    case 1: return m.tags;
    case 2: return m.resources;
    default: return m.values;
  }
}

Relation prepare_relation(const std::vector<Quadruple>& base, const MinimumSizes& minimum, MiningStats& stats) {
  std::array<std::vector<int32_t>, 4> values;
  std::vector<std::array<Id, 4>> tuples;
  {
    std::array<std::vector<Id>, 4> ids;
    for (int dim = 0; dim < 4; ++dim) {
      relabel(base, dim, values[static_cast<size_t>(dim)], ids[static_cast<size_t>(dim)]);
    }
    tuples = distinct_tuples(ids, values);
  }
  stats.distinct_quadruples = tuples.size();

  // Reduction to a fixpoint.
  std::array<uint64_t, 4> needed{};
  for (int dim = 0; dim < 4; ++dim) {
    uint64_t product = 1;
    for (int other = 0; other < 4; ++other) {
      if (other != dim) product = saturating_product(product, static_cast<uint64_t>(minimum_of(minimum, other)));
    }
    needed[static_cast<size_t>(dim)] = product;
  }
  for (;;) {
    std::array<std::vector<uint64_t>, 4> count;
    for (size_t dim = 0; dim < 4; ++dim) count[dim].assign(values[dim].size(), 0);
    for (const auto& t : tuples) {
      for (size_t dim = 0; dim < 4; ++dim) ++count[dim][t[dim]];
    }
    auto too_rare = [&](const std::array<Id, 4>& t) {
      for (size_t dim = 0; dim < 4; ++dim) {
        if (count[dim][t[dim]] < needed[dim]) return true;
      }
      return false;
    };
    const size_t before = tuples.size();
    tuples.erase(std::remove_if(tuples.begin(), tuples.end(), too_rare), tuples.end());
    if (tuples.size() == before) break;
  }
  stats.kept_quadruples = tuples.size();

  // Dense again over what is left.
  std::array<std::vector<int32_t>, 4> kept;
  for (size_t dim = 0; dim < 4; ++dim) {
    std::vector<char> used(values[dim].size(), 0);
    for (const auto& t : tuples) used[t[dim]] = 1;
    std::vector<Id> renumber(values[dim].size(), 0);
    for (size_t i = 0; i < used.size(); ++i) {
      if (used[i]) {
        renumber[i] = static_cast<Id>(kept[dim].size());
        kept[dim].push_back(values[dim][i]);
      }
    }
    for (auto& t : tuples) t[dim] = renumber[t[dim]];
  }

  Relation relation;
  std::array<int, 4> order{0, 1, 2, 3};
  // A larger minimum size outside prunes more: the outer searches then
  // only descend into sets that already reach it. Among equal minimum
  // sizes, fewer elements outside means fewer outer nodes.
  std::stable_sort(order.begin(), order.end(), [&](int x, int y) {
    const int64_t mx = minimum_of(minimum, x);
    const int64_t my = minimum_of(minimum, y);
    if (mx != my) return mx > my;
    return kept[static_cast<size_t>(x)].size() < kept[static_cast<size_t>(y)].size();
  });
  relation.dimension_of_role = order;
  for (size_t role = 0; role < 4; ++role) {
    relation.original[role] = std::move(kept[static_cast<size_t>(order[role])]);
    relation.minimum[role] = minimum_of(minimum, order[role]);
  }

  // Rows (b, c, d, a), sorted: consecutive rows with one (b, c, d) give its a-set.
  std::vector<std::array<Id, 4>> by_triple;
  by_triple.reserve(tuples.size());
  for (const auto& t : tuples) {
    by_triple.push_back({t[static_cast<size_t>(order[1])], t[static_cast<size_t>(order[2])],
                         t[static_cast<size_t>(order[3])], t[static_cast<size_t>(order[0])]});
  }
  std::vector<std::array<Id, 4>>().swap(tuples);
  std::sort(by_triple.begin(), by_triple.end());
  relation.a_sets.num_attributes = static_cast<Id>(relation.original[0].size());
  relation.a_sets.items.reserve(by_triple.size());
  for (size_t i = 0; i < by_triple.size(); ++i) {
    const auto& r = by_triple[i];
    if (i == 0 || r[0] != by_triple[i - 1][0] || r[1] != by_triple[i - 1][1] || r[2] != by_triple[i - 1][2]) {
      if (i != 0) relation.a_sets.row_start.push_back(relation.a_sets.items.size());
      relation.triples.push_back({r[0], r[1], r[2]});
    }
    relation.a_sets.items.push_back(r[3]);
  }
  if (!by_triple.empty()) relation.a_sets.row_start.push_back(relation.a_sets.items.size());
  return relation;
}

}  // namespace quadmine_closed
