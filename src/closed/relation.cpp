#include "closed/relation.h"

#include "closed/packed_tuples.h"
#include "closed/radix_sort.h"

#include <algorithm>
#include <limits>
#include <bit>
#include <optional>
#include <cstddef>

namespace quadmine_closed {

std::optional<KeyLayout> key_layout(const std::array<uint64_t, 4>& sizes, const std::array<size_t, 4>& significance) {
  KeyLayout layout;
  unsigned used = 0;
  for (size_t rank = 4; rank-- > 0;) {
    const size_t k = significance[rank];
    const unsigned width = static_cast<unsigned>(std::bit_width(std::max<uint64_t>(sizes[k], 1) - 1));
    layout.shift[k] = used;
    layout.mask[k] = width == 0 ? 0 : (~uint64_t{0} >> (64 - width));
    used += width;
  }
  if (used > 64) return std::nullopt;
  return layout;
}

namespace {

uint64_t pack(const KeyLayout& layout, Id a, Id b, Id c, Id d) {
  return (uint64_t{a} << layout.shift[0]) | (uint64_t{b} << layout.shift[1]) | (uint64_t{c} << layout.shift[2]) |
         (uint64_t{d} << layout.shift[3]);
}

std::array<Id, 4> unpack(const KeyLayout& layout, uint64_t key) {
  return {static_cast<Id>((key >> layout.shift[0]) & layout.mask[0]),
          static_cast<Id>((key >> layout.shift[1]) & layout.mask[1]),
          static_cast<Id>((key >> layout.shift[2]) & layout.mask[2]),
          static_cast<Id>((key >> layout.shift[3]) & layout.mask[3])};
}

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

// Per dimension, the fewest tuples an element of a concept lies in: the
// product of the other dimensions' minimum sizes (saturated).
std::array<uint64_t, 4> tuples_needed(const MinimumSizes& minimum) {
  std::array<uint64_t, 4> needed{};
  for (int dim = 0; dim < 4; ++dim) {
    uint64_t product = 1;
    for (int other = 0; other < 4; ++other) {
      if (other != dim) product = saturating_product(product, static_cast<uint64_t>(minimum_of(minimum, other)));
    }
    needed[static_cast<size_t>(dim)] = product;
  }
  return needed;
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
}


// Relabels every dimension densely (ascending like the original ids) and
// packs the base, in the base's order; nothing when the dense ids need
// more than 64 bits.
std::optional<PackedTuples> pack_base(const std::vector<Quadruple>& base) {
  PackedTuples packed;
  if (base.empty()) {
    packed.layout = *key_layout({0, 0, 0, 0});
    return packed;
  }
  std::array<int32_t, 4> low{base[0].user, base[0].tag, base[0].resource, base[0].value};
  std::array<int32_t, 4> high = low;
  for (const Quadruple& q : base) {
    const std::array<int32_t, 4> f{q.user, q.tag, q.resource, q.value};
    for (size_t dim = 0; dim < 4; ++dim) {
      low[dim] = std::min(low[dim], f[dim]);
      high[dim] = std::max(high[dim], f[dim]);
    }
  }
  // Identifiers are usually small: a table over their range, no sorting;
  // a dimension of sparse ids is sorted and searched instead.
  std::array<std::vector<Id>, 4> table;
  std::array<uint64_t, 4> range{};
  for (size_t dim = 0; dim < 4; ++dim) {
    range[dim] = static_cast<uint64_t>(static_cast<int64_t>(high[dim]) - low[dim]) + 1;
    if (range[dim] <= 4 * static_cast<uint64_t>(base.size()) + 4096) table[dim].assign(range[dim], 0);
  }
  for (const Quadruple& q : base) {
    const std::array<int32_t, 4> f{q.user, q.tag, q.resource, q.value};
    for (size_t dim = 0; dim < 4; ++dim) {
      if (!table[dim].empty()) table[dim][static_cast<uint64_t>(static_cast<int64_t>(f[dim]) - low[dim])] = 1;
    }
  }
  for (size_t dim = 0; dim < 4; ++dim) {
    std::vector<int32_t>& values = packed.values[dim];
    if (!table[dim].empty()) {
      Id next = 0;
      for (uint64_t v = 0; v < range[dim]; ++v) {
        if (table[dim][v] != 0) {
          table[dim][v] = next++;
          values.push_back(static_cast<int32_t>(static_cast<int64_t>(low[dim]) + static_cast<int64_t>(v)));
        }
      }
    } else {
      values.reserve(base.size());
      for (const Quadruple& q : base) values.push_back(field(q, static_cast<int>(dim)));
      std::sort(values.begin(), values.end());
      values.erase(std::unique(values.begin(), values.end()), values.end());
    }
    packed.sizes[dim] = values.size();
  }
  // The dimension of most elements goes first: the pairs with it are
  // counted per group, and the others are the smallest to count.
  packed.grouping = static_cast<size_t>(std::max_element(packed.sizes.begin(), packed.sizes.end()) -
                                        packed.sizes.begin());
  std::array<size_t, 4> significance{packed.grouping, 0, 0, 0};
  for (size_t dim = 0, rank = 1; dim < 4; ++dim) {
    if (dim != packed.grouping) significance[rank++] = dim;
  }
  const std::optional<KeyLayout> layout =
      key_layout({packed.sizes[0], packed.sizes[1], packed.sizes[2], packed.sizes[3]}, significance);
  if (!layout) return std::nullopt;
  packed.layout = *layout;
  packed.keys.resize(base.size());
  for (size_t i = 0; i < base.size(); ++i) {
    const std::array<int32_t, 4> f{base[i].user, base[i].tag, base[i].resource, base[i].value};
    uint64_t key = 0;
    for (size_t dim = 0; dim < 4; ++dim) {
      const std::vector<int32_t>& values = packed.values[dim];
      const uint64_t id = !table[dim].empty()
                              ? table[dim][static_cast<uint64_t>(static_cast<int64_t>(f[dim]) - low[dim])]
                              : static_cast<uint64_t>(std::lower_bound(values.begin(), values.end(), f[dim]) -
                                                      values.begin());
      key |= id << packed.layout.shift[dim];
    }
    packed.keys[i] = key;
  }
  return packed;
}

// Drops the repeats of sorted packed keys (their number left in
// `distinct_keys`), then reduce_to_fixpoint on them, each round's counts
// gathered while the round before filters; returns which elements the kept
// keys use. Counts of `Count`, wide enough for the number of keys: the
// narrower, the more of them stay in the caches.
template <typename Count>
std::array<std::vector<bool>, 4> reduce_packed(PackedTuples& packed, const MinimumSizes& minimum,
                                               size_t& distinct_keys) {
  const std::array<uint64_t, 4> needed = tuples_needed(minimum);
  const KeyLayout& layout = packed.layout;
  std::vector<uint64_t>& keys = packed.keys;
  std::array<std::vector<Count>, 4> count;
  std::array<std::vector<Count>, 4> next;
  for (size_t dim = 0; dim < 4; ++dim) count[dim].assign(packed.sizes[dim], 0);
  size_t distinct = 0;
  for (size_t i = 0; i < keys.size(); ++i) {
    const uint64_t key = keys[i];
    if (i != 0 && key == keys[i - 1]) continue;
    keys[distinct++] = key;
    for (size_t dim = 0; dim < 4; ++dim) ++count[dim][(key >> layout.shift[dim]) & layout.mask[dim]];
  }
  keys.resize(distinct);
  distinct_keys = distinct;
  // A round removes something exactly when an element in use is too rare:
  // checking the counts spares the pass that would confirm the fixpoint.
  auto any_too_rare = [&] {
    for (size_t dim = 0; dim < 4; ++dim) {
      for (Count c : count[dim]) {
        if (c != 0 && c < needed[dim]) return true;
      }
    }
    return false;
  };
  while (any_too_rare()) {
    for (size_t dim = 0; dim < 4; ++dim) next[dim].assign(packed.sizes[dim], 0);
    size_t kept = 0;
    for (uint64_t key : keys) {
      std::array<uint64_t, 4> f;
      bool keep = true;
      for (size_t dim = 0; dim < 4; ++dim) {
        f[dim] = (key >> layout.shift[dim]) & layout.mask[dim];
        keep &= count[dim][f[dim]] >= needed[dim];
      }
      if (!keep) continue;
      keys[kept++] = key;
      for (size_t dim = 0; dim < 4; ++dim) ++next[dim][f[dim]];
    }
    keys.resize(kept);
    count.swap(next);
  }
  std::array<std::vector<bool>, 4> used;
  for (size_t dim = 0; dim < 4; ++dim) {
    used[dim].resize(count[dim].size());
    for (size_t i = 0; i < count[dim].size(); ++i) used[dim][i] = count[dim][i] != 0;
  }
  return used;
}

}  // namespace

std::array<std::vector<bool>, 4> reduce_packed(PackedTuples& packed, const MinimumSizes& minimum,
                                               size_t& distinct_keys) {
  if (packed.keys.size() < std::numeric_limits<uint32_t>::max()) {
    return reduce_packed<uint32_t>(packed, minimum, distinct_keys);
  }
  return reduce_packed<uint64_t>(packed, minimum, distinct_keys);
}

// Numbers densely, in the same order, the elements the kept keys use
// (used[dim][id]).
void number_kept(PackedTuples& packed, const std::array<std::vector<bool>, 4>& used) {
  for (size_t dim = 0; dim < 4; ++dim) {
    std::vector<int32_t>& kept = packed.kept_values[dim];
    packed.renumber[dim].assign(used[dim].size(), 0);
    for (size_t i = 0; i < used[dim].size(); ++i) {
      if (used[dim][i]) {
        packed.renumber[dim][i] = static_cast<Id>(kept.size());
        kept.push_back(packed.values[dim][i]);
      }
    }
    packed.kept_sizes[dim] = kept.size();
  }
}

// The distinct (x, y) pairs of the keys, counted by sorting the keys
// themselves by (x, y) first: no memory beyond them. Leaves them in
// another order.
uint64_t distinct_pairs_in_place(PackedTuples& packed, size_t x, size_t y) {
  std::array<size_t, 4> significance{x, y, 0, 0};
  for (size_t dim = 0, rank = 2; dim < 4; ++dim) {
    if (dim != x && dim != y) significance[rank++] = dim;
  }
  const std::array<uint64_t, 4> sizes{packed.sizes[0], packed.sizes[1], packed.sizes[2], packed.sizes[3]};
  const KeyLayout by_pair = *key_layout(sizes, significance);  // the same widths, in another order
  const KeyLayout& from = packed.layout;
  auto move_fields = [](std::vector<uint64_t>& keys, const KeyLayout& a, const KeyLayout& b) {
    for (uint64_t& key : keys) {
      uint64_t moved = 0;
      for (size_t dim = 0; dim < 4; ++dim) moved |= ((key >> a.shift[dim]) & a.mask[dim]) << b.shift[dim];
      key = moved;
    }
  };
  std::vector<uint64_t>& keys = packed.keys;
  move_fields(keys, from, by_pair);
  std::sort(keys.begin(), keys.end());
  const unsigned low_bits = by_pair.shift[y];
  uint64_t count = 0;
  for (size_t i = 0; i < keys.size(); ++i) count += i == 0 || (keys[i] >> low_bits) != (keys[i - 1] >> low_bits);
  move_fields(keys, by_pair, from);
  return count;
}

// The distinct pairs of every two dimensions among sorted, distinct keys.
// The keys come grouped by one dimension, so the pairs with it are counted
// by marking, per group, the elements seen; the others as distinct_pairs.
PairCounts count_pairs(PackedTuples& packed, bool in_place) {
  const KeyLayout& layout = packed.layout;
  std::vector<uint64_t>& keys = packed.keys;
  const std::array<size_t, 4>& sizes = packed.sizes;
  const size_t g = packed.grouping;
  auto at = [&layout](uint64_t key, size_t dim) { return (key >> layout.shift[dim]) & layout.mask[dim]; };
  PairCounts pairs{};
  // seen[dim][id]: 1 + the last group that holds id (dense ids are below
  // 2^32 - 1).
  std::array<std::vector<Id>, 4> seen;
  for (size_t dim = 0; dim < 4; ++dim) {
    if (dim != g) seen[dim].assign(sizes[dim], 0);
  }
  for (uint64_t key : keys) {
    const auto mark = static_cast<Id>(at(key, g) + 1);
    for (size_t dim = 0; dim < 4; ++dim) {
      if (dim == g) continue;
      Id& s = seen[dim][at(key, dim)];
      pairs[std::min(g, dim)][std::max(g, dim)] += s != mark;
      s = mark;
    }
  }
  for (size_t x = 0; x < 4; ++x) {
    for (size_t y = x + 1; y < 4; ++y) {
      if (x == g || y == g) continue;
      const uint64_t cells = static_cast<uint64_t>(sizes[x]) * sizes[y];
      if (in_place && cells / 8 > keys.size()) {
        pairs[x][y] = distinct_pairs_in_place(packed, x, y);
      } else if (cells <= (uint64_t{1} << 31)) {
        std::vector<uint64_t> bits((cells + 63) / 64, 0);
        uint64_t count = 0;
        for (uint64_t key : keys) {
          const uint64_t cell = at(key, x) * sizes[y] + at(key, y);
          const uint64_t bit = uint64_t{1} << (cell % 64);
          count += (bits[cell / 64] & bit) == 0;
          bits[cell / 64] |= bit;
        }
        pairs[x][y] = count;
      } else {
        std::vector<uint64_t> cells_seen;
        cells_seen.reserve(keys.size());
        for (uint64_t key : keys) cells_seen.push_back(at(key, x) * sizes[y] + at(key, y));
        std::vector<uint64_t> scratch;
        radix_sort(cells_seen, scratch);
        pairs[x][y] = static_cast<uint64_t>(std::unique(cells_seen.begin(), cells_seen.end()) - cells_seen.begin());
      }
    }
  }
  return pairs;
}

KeyLayout lay_out_by_role(const Relation& relation, PackedTuples& packed) {
  const std::array<int, 4>& order = relation.dimension_of_role;
  std::array<uint64_t, 4> role_sizes{};
  for (size_t k = 0; k < 4; ++k) role_sizes[k] = packed.kept_sizes[static_cast<size_t>(order[(k + 1) % 4])];
  const KeyLayout rows = *key_layout(role_sizes);  // the same widths, in another order
  const KeyLayout& from = packed.layout;
  for (uint64_t& key : packed.keys) {
    uint64_t row = 0;
    for (size_t k = 0; k < 4; ++k) {
      const size_t dim = static_cast<size_t>(order[(k + 1) % 4]);
      row |= uint64_t{packed.renumber[dim][(key >> from.shift[dim]) & from.mask[dim]]} << rows.shift[k];
    }
    key = row;
  }
  return rows;
}

void fill_laid_out(Relation& relation, std::vector<uint64_t>& keys, const KeyLayout& rows) {
  const unsigned a_bits = rows.shift[2];
  size_t triples = keys.empty() ? 0 : 1;
  for (size_t i = 1; i < keys.size(); ++i) triples += (keys[i] >> a_bits) != (keys[i - 1] >> a_bits);
  relation.triples.resize(triples);
  relation.a_sets.num_attributes = static_cast<Id>(relation.original[0].size());
  relation.a_sets.items.resize(keys.size());
  relation.a_sets.row_start.resize(triples + 1);
  size_t triple = 0;
  for (size_t i = 0; i < keys.size(); ++i) {
    if (i == 0 || (keys[i] >> a_bits) != (keys[i - 1] >> a_bits)) {
      const std::array<Id, 4> r = unpack(rows, keys[i]);
      relation.triples[triple] = {r[0], r[1], r[2]};
      relation.a_sets.row_start[triple++] = i;
    }
    relation.a_sets.items[i] = static_cast<Id>(keys[i] & rows.mask[3]);
  }
  relation.a_sets.row_start[triples] = keys.size();
  std::vector<uint64_t>().swap(keys);
}

namespace {

// fill_rows from the kept packed keys, which it empties: the rows keyed
// (b, c, d, a) by the kept elements' numbers and sorted give the triples in
// order with their a-sets.
void fill_packed(Relation& relation, PackedTuples& packed, int threads) {
  const KeyLayout rows = lay_out_by_role(relation, packed);
  radix_sort(packed.keys, packed.scratch, threads);
  std::vector<uint64_t>().swap(packed.scratch);
  fill_laid_out(relation, packed.keys, rows);
}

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

void fill_a_masks(Relation& relation) {
  if (relation.a_sets.num_attributes > 64) return;
  relation.a_masks.assign(relation.triples.size(), 0);
  for (Id t = 0; t < relation.a_sets.num_objects(); ++t) {
    for (Id a : relation.a_sets.row(t)) relation.a_masks[t] |= uint64_t{1} << a;
  }
}

int64_t minimum_of(const MinimumSizes& m, int dimension) {
  switch (dimension) {
    case 0: return m.users;
    case 1: return m.tags;
    case 2: return m.resources;
    default: return m.values;
  }
}

Relation prepare_relation(const std::vector<Quadruple>& base, const MinimumSizes& minimum, MiningStats& stats,
                          int threads) {
  std::optional<PackedTuples> packed = pack_base(base);
  if (!packed) {
    Relation relation = prepare_unpacked(base, minimum, stats);
    fill_a_masks(relation);
    return relation;
  }
  radix_sort(packed->keys, packed->scratch, threads);
  size_t distinct = 0;
  number_kept(*packed, reduce_packed(*packed, minimum, distinct));
  stats.distinct_quadruples = distinct;
  stats.kept_quadruples = packed->keys.size();

  Relation relation;
  const std::array<int, 4> order = roles_from_pairs(count_pairs(*packed), packed->kept_sizes, minimum);
  relation.dimension_of_role = order;
  for (size_t role = 0; role < 4; ++role) {
    relation.original[role] = std::move(packed->kept_values[static_cast<size_t>(order[role])]);
    relation.minimum[role] = minimum_of(minimum, order[role]);
  }
  fill_packed(relation, *packed, threads);
  fill_a_masks(relation);
  return relation;
}

}  // namespace quadmine_closed
