#include "closed/internals/relation.h"

#include "closed/internals/packed_tuples.h"
#include "closed/internals/radix_sort.h"

#include <algorithm>
#include <limits>
#include <bit>
#include <optional>
#include <cstddef>

namespace quadmine_closed {
namespace {

// Sorts rows of four ids, row[k] below sizes[k], in ascending order, through
// one packed 64-bit key per row when their bits fit.
void sort_rows(std::vector<std::array<Id, 4>>& rows, const std::array<uint64_t, 4>& sizes) {
  const std::optional<KeyLayout> layout = key_layout(sizes);
  if (!layout) {
    std::sort(rows.begin(), rows.end());
    return;
  }
  std::vector<uint64_t> keys(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) keys[i] = pack(*layout, rows[i][0], rows[i][1], rows[i][2], rows[i][3]);
  std::vector<uint64_t> scratch;
  radix_sort(keys, scratch);
  for (size_t i = 0; i < keys.size(); ++i) rows[i] = unpack(*layout, keys[i]);
}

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
// bits of the four dense ids do.
std::vector<std::array<Id, 4>> distinct_tuples(const std::array<std::vector<Id>, 4>& ids,
                                              const std::array<std::vector<int32_t>, 4>& values) {
  const size_t n = ids[0].size();
  std::vector<std::array<Id, 4>> tuples;
  const std::optional<KeyLayout> layout =
      key_layout({values[0].size(), values[1].size(), values[2].size(), values[3].size()});
  if (layout) {
    std::vector<uint64_t> keys(n);
    for (size_t i = 0; i < n; ++i) keys[i] = pack(*layout, ids[0][i], ids[1][i], ids[2][i], ids[3][i]);
    std::vector<uint64_t> scratch;
    radix_sort(keys, scratch);
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    tuples.resize(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) tuples[i] = unpack(*layout, keys[i]);
    return tuples;
  }
  tuples.resize(n);
  for (size_t i = 0; i < n; ++i) tuples[i] = {ids[0][i], ids[1][i], ids[2][i], ids[3][i]};
  std::sort(tuples.begin(), tuples.end());
  tuples.erase(std::unique(tuples.begin(), tuples.end()), tuples.end());
  return tuples;
}

// The number of distinct (x, y) pairs among `tuples`, for dimensions x and
// y of `sizes[x]` and `sizes[y]` elements.
uint64_t distinct_pairs(const std::vector<std::array<Id, 4>>& tuples, const std::array<size_t, 4>& sizes, size_t x,
                        size_t y) {
  const uint64_t cells = static_cast<uint64_t>(sizes[x]) * sizes[y];
  if (cells <= (uint64_t{1} << 31)) {
    std::vector<uint64_t> seen((cells + 63) / 64, 0);
    uint64_t count = 0;
    for (const auto& t : tuples) {
      const uint64_t cell = static_cast<uint64_t>(t[x]) * sizes[y] + t[y];
      const uint64_t bit = uint64_t{1} << (cell % 64);
      count += (seen[cell / 64] & bit) == 0;
      seen[cell / 64] |= bit;
    }
    return count;
  }
  std::vector<uint64_t> keys;
  keys.reserve(tuples.size());
  for (const auto& t : tuples) keys.push_back(static_cast<uint64_t>(t[x]) * sizes[y] + t[y]);
  std::vector<uint64_t> scratch;
  radix_sort(keys, scratch);
  return static_cast<uint64_t>(std::unique(keys.begin(), keys.end()) - keys.begin());
}

// How many units a projection of `pairs` distinct pairs over `size_x` x
// `size_y` cells may hold, for comparing projections. The count of pairs
// alone misleads on a projection that is nearly complete: every missing
// pair splits the large boxes, and the closed boxes multiply (1,585 tags x
// 28 years with 3 % of the pairs missing gave hundreds of times the units of
// 40,000 users x 28 years at 7 %). So the count is divided by the share of
// missing pairs, that share taken as at least one line of the smaller side,
// which keeps a complete projection (one box) at its count.
double projection_cost(uint64_t pairs, size_t size_x, size_t size_y) {
  const double cells = static_cast<double>(size_x) * static_cast<double>(size_y);
  if (cells == 0) return 0;
  const double missing = std::max(1.0 - static_cast<double>(pairs) / cells,
                                  1.0 / static_cast<double>(std::min(size_x, size_y)));
  return static_cast<double>(pairs) / missing;
}

// Removes the tuples of an element (in any dimension) that lies in fewer
// tuples than a concept holding it needs, until none is left: an element
// of a concept lies in at least the product of the other dimensions'
// minimum sizes. `sizes[k]` bounds the ids of dimension k.
void reduce_to_fixpoint(std::vector<std::array<Id, 4>>& tuples, const std::array<size_t, 4>& sizes,
                        const MinimumSizes& minimum) {
  const std::array<uint64_t, 4> needed = tuples_needed(minimum);
  for (;;) {
    std::array<std::vector<uint64_t>, 4> count;
    for (size_t dim = 0; dim < 4; ++dim) count[dim].assign(sizes[dim], 0);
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
}

// Renumbers the ids of `tuples` densely over the elements they still use,
// in the same order; returns, by dimension, the original value of each.
std::array<std::vector<int32_t>, 4> renumber_used(std::vector<std::array<Id, 4>>& tuples,
                                                  const std::array<std::vector<int32_t>, 4>& values) {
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
  return kept;
}

// Fills the triples and a-sets of `relation`, whose roles and original
// values are set, from `tuples` (ids by dimension), which it empties.
void fill_rows(Relation& relation, std::vector<std::array<Id, 4>>& tuples) {
  const std::array<int, 4>& order = relation.dimension_of_role;
  // Rows (b, c, d, a), sorted: consecutive rows with one (b, c, d) give its a-set.
  std::vector<std::array<Id, 4>> by_triple;
  by_triple.reserve(tuples.size());
  for (const auto& t : tuples) {
    by_triple.push_back({t[static_cast<size_t>(order[1])], t[static_cast<size_t>(order[2])],
                         t[static_cast<size_t>(order[3])], t[static_cast<size_t>(order[0])]});
  }
  std::vector<std::array<Id, 4>>().swap(tuples);
  sort_rows(by_triple, {relation.original[1].size(), relation.original[2].size(), relation.original[3].size(),
                        relation.original[0].size()});
  check_item_count(by_triple.size());
  relation.triples.reset({relation.original[1].size(), relation.original[2].size(), relation.original[3].size()},
                         by_triple.size());
  relation.a_sets.num_attributes = static_cast<Id>(relation.original[0].size());
  relation.a_sets.items.reserve(by_triple.size());
  for (size_t i = 0; i < by_triple.size(); ++i) {
    const auto& r = by_triple[i];
    if (i == 0 || r[0] != by_triple[i - 1][0] || r[1] != by_triple[i - 1][1] || r[2] != by_triple[i - 1][2]) {
      if (i != 0) relation.a_sets.row_start.push_back(static_cast<ItemIndex>(relation.a_sets.items.size()));
      relation.triples.push_back({r[0], r[1], r[2]});
    }
    relation.a_sets.items.push_back(r[3]);
  }
  if (!by_triple.empty()) relation.a_sets.row_start.push_back(static_cast<ItemIndex>(relation.a_sets.items.size()));
}


std::array<int, 4> roles_from_pairs(const PairCounts& pairs, const std::array<size_t, 4>& sizes,
                                    const MinimumSizes& minimum);

// prepare_relation for a base whose dense ids need more than 64 bits.
Relation prepare_unpacked(const std::vector<Quadruple>& base, const MinimumSizes& minimum, MiningStats& stats) {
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
  reduce_to_fixpoint(tuples, {values[0].size(), values[1].size(), values[2].size(), values[3].size()}, minimum);
  stats.kept_quadruples = tuples.size();
  std::array<std::vector<int32_t>, 4> kept = renumber_used(tuples, values);

  Relation relation;
  std::array<size_t, 4> sizes{};
  for (size_t dim = 0; dim < 4; ++dim) sizes[dim] = kept[dim].size();
  const std::array<int, 4> order = choose_roles(tuples, sizes, minimum);
  relation.dimension_of_role = order;
  for (size_t role = 0; role < 4; ++role) {
    relation.original[role] = std::move(kept[static_cast<size_t>(order[role])]);
    relation.minimum[role] = minimum_of(minimum, order[role]);
  }
  fill_rows(relation, tuples);
  return relation;
}

}  // namespace

std::array<int, 4> choose_roles(const std::vector<std::array<Id, 4>>& tuples, const std::array<size_t, 4>& sizes,
                                const MinimumSizes& minimum) {
  PairCounts pairs{};
  for (size_t x = 0; x < 4; ++x) {
    for (size_t y = x + 1; y < 4; ++y) pairs[x][y] = distinct_pairs(tuples, sizes, x, y);
  }
  return roles_from_pairs(pairs, sizes, minimum);
}

namespace {

std::array<int, 4> roles_from_pairs(const PairCounts& pairs, const std::array<size_t, 4>& sizes,
                                    const MinimumSizes& minimum) {
  // The outer pair: the cheapest projection, first pair in dimension order
  // on ties.
  size_t best_x = 0;
  size_t best_y = 1;
  double best = std::numeric_limits<double>::infinity();
  for (size_t x = 0; x < 4; ++x) {
    for (size_t y = x + 1; y < 4; ++y) {
      const double cost = projection_cost(pairs[x][y], sizes[x], sizes[y]);
      if (cost < best) {
        best = cost;
        best_x = x;
        best_y = y;
      }
    }
  }
  // Within each pair, a larger minimum size goes first: it prunes the
  // search one level higher. Among equal minimum sizes, the outer pair
  // puts the dimension of more elements first, the inner pair the one of
  // fewer.
  auto before = [&](size_t x, size_t y, bool more_first) {
    const int64_t mx = minimum_of(minimum, static_cast<int>(x));
    const int64_t my = minimum_of(minimum, static_cast<int>(y));
    if (mx != my) return mx > my;
    if (sizes[x] != sizes[y]) return more_first ? sizes[x] > sizes[y] : sizes[x] < sizes[y];
    return x < y;
  };
  std::array<size_t, 4> order{best_x, best_y, 0, 0};
  if (!before(best_x, best_y, true)) std::swap(order[0], order[1]);
  // A b-dimension of at most 64 elements lets the inner search prune what
  // step 4 would refuse (see inner_search.cpp), which outweighs the order of
  // the minimum sizes.
  constexpr size_t kWord = 64;
  if (sizes[order[0]] <= kWord && sizes[order[1]] > kWord) std::swap(order[0], order[1]);
  size_t next = 2;
  for (size_t dim = 0; dim < 4; ++dim) {
    if (dim != best_x && dim != best_y) order[next++] = dim;
  }
  if (!before(order[2], order[3], false)) std::swap(order[2], order[3]);
  return {static_cast<int>(order[0]), static_cast<int>(order[1]), static_cast<int>(order[2]),
          static_cast<int>(order[3])};
}

}  // namespace

void fill_a_masks(Relation& relation) {
  if (relation.a_sets.num_attributes > 64) return;
  relation.a_masks.assign(relation.triples.size(), 0);
  for (Id t = 0; t < relation.a_sets.num_objects(); ++t) {
    for (Id a : relation.a_sets.row(t)) relation.a_masks[t] |= uint64_t{1} << a;
  }
}

Relation relation_with_roles(PackedTuples& packed, const MinimumSizes& minimum, bool in_place) {
  Relation relation;
  const std::array<int, 4> order = roles_from_pairs(count_pairs(packed, in_place), packed.kept_sizes, minimum);
  relation.dimension_of_role = order;
  for (size_t role = 0; role < 4; ++role) {
    relation.original[role] = std::move(packed.kept_values[static_cast<size_t>(order[role])]);
    relation.minimum[role] = minimum_of(minimum, order[role]);
  }
  return relation;
}

int64_t minimum_of(const MinimumSizes& m, int dimension) {
  switch (dimension) {
    case 0: return m.users;
    case 1: return m.tags;
    case 2: return m.resources;
    default: return m.values;
  }
}

namespace {

// prepare_relation, the records given back as they are packed when
// `consumed` is `base` itself.
Relation prepare(const std::vector<Quadruple>& base, std::vector<Quadruple>* consumed, const MinimumSizes& minimum,
                 MiningStats& stats, int threads) {
  std::optional<PackedTuples> packed = pack_base(base, consumed);
  if (!packed) {
    Relation relation = prepare_unpacked(base, minimum, stats);
    fill_a_masks(relation);
    return relation;
  }
  if (consumed != nullptr) std::vector<Quadruple>().swap(*consumed);
  size_t distinct = 0;
  sort_and_reduce(*packed, minimum, distinct, threads);
  stats.distinct_quadruples = distinct;
  stats.kept_quadruples = packed->keys.size();

  Relation relation = relation_with_roles(*packed, minimum, false);
  fill_packed(relation, *packed, threads);
  fill_a_masks(relation);
  return relation;
}

}  // namespace

Relation prepare_relation(const std::vector<Quadruple>& base, const MinimumSizes& minimum, MiningStats& stats,
                          int threads) {
  return prepare(base, nullptr, minimum, stats, threads);
}

Relation prepare_relation(std::vector<Quadruple>&& base, const MinimumSizes& minimum, MiningStats& stats,
                          int threads) {
  Relation relation = prepare(base, &base, minimum, stats, threads);
  std::vector<Quadruple>().swap(base);
  return relation;
}

}  // namespace quadmine_closed
