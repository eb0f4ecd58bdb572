#include "closed/internals/part_relation.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "closed/internals/packed_tuples.h"

namespace quadmine_closed {
namespace {

// Calls f(t, begin, end) for each triple t of sorted, distinct rows
// (b, c, d, a), in order, its rows being [begin, end); f may rewrite the
// rows before `end`.
template <class F>
size_t for_each_triple(const std::vector<uint64_t>& rows, unsigned a_bits, F&& f) {
  size_t t = 0;
  for (size_t begin = 0; begin < rows.size();) {
    const uint64_t triple = rows[begin] >> a_bits;
    size_t end = begin + 1;
    while (end < rows.size() && (rows[end] >> a_bits) == triple) ++end;
    f(t++, begin, end);
    begin = end;
  }
  return t;
}

// Which triples the root's extent keeps: the reduction of step 1 applied
// to all of them (PieceMiner::reduce), the largest set of triples in which
// each b-, c- and d-element lies in as many triples as the other minimum
// sizes demand, none when there are fewer triples than a box of the
// minimum sizes holds.
std::vector<bool> root_extent(const std::vector<uint64_t>& rows, const KeyLayout& layout, const Relation& relation) {
  const size_t triples = for_each_triple(rows, layout.shift[2], [](size_t, size_t, size_t) {});
  const auto m = [&](size_t role) { return static_cast<uint64_t>(relation.minimum[role]); };
  const std::array<uint64_t, 3> needed{saturating_product(m(2), m(3)), saturating_product(m(1), m(3)),
                                       saturating_product(m(1), m(2))};
  std::vector<bool> alive(triples, true);
  if (triples < saturating_product(m(1), needed[0])) {
    alive.assign(triples, false);
    return alive;
  }
  std::array<std::vector<uint64_t>, 3> count;
  for (size_t k = 0; k < 3; ++k) count[k].assign(relation.original[k + 1].size(), 0);
  auto element = [&](size_t row, size_t k) { return (rows[row] >> layout.shift[k]) & layout.mask[k]; };
  for_each_triple(rows, layout.shift[2], [&](size_t, size_t begin, size_t) {
    for (size_t k = 0; k < 3; ++k) ++count[k][element(begin, k)];
  });
  for (bool changed = true; changed;) {
    changed = false;
    for_each_triple(rows, layout.shift[2], [&](size_t t, size_t begin, size_t) {
      if (!alive[t]) return;
      bool rare = false;
      for (size_t k = 0; k < 3; ++k) rare = rare || count[k][element(begin, k)] < needed[k];
      if (!rare) return;
      alive[t] = false;
      changed = true;
      for (size_t k = 0; k < 3; ++k) --count[k][element(begin, k)];
    });
  }
  return alive;
}

// The part's share of step 1, from the root's extent: its intent, its
// children, and the run of them that part `index` (0-based) of `count`
// owns. Part p takes the children whose weight before them, out of the
// whole weight W, lies in [W p / N, W (p + 1) / N). A child weighs the
// triples holding it (the extent of its outer sets and of their inner
// searches) times 1 + the bits of the number of children after it (the
// attributes its subtree may still add): the doubling of subtree_weight,
// fit for cutting one run's search, overweighs the first children of a
// sparse relation, whose subtrees are shallow.
SearchPart choose_part(const std::vector<uint64_t>& rows, const std::vector<bool>& alive, const KeyLayout& layout, const Relation& relation,
                       uint64_t index, uint64_t count) {
  SearchPart part;
  const size_t a_count = relation.original[0].size();
  std::vector<uint64_t> holding(a_count, 0);
  uint64_t extent = 0;
  for_each_triple(rows, layout.shift[2], [&](size_t t, size_t begin, size_t end) {
    if (!alive[t]) return;
    ++extent;
    for (size_t i = begin; i < end; ++i) ++holding[rows[i] & layout.mask[3]];
  });
  if (extent == 0) return part;
  IdVector candidates;
  for (size_t a = 0; a < a_count; ++a) {
    if (holding[a] == extent) part.root_intent.push_back(static_cast<Id>(a));
    if (holding[a] != 0 && holding[a] < extent) candidates.push_back(static_cast<Id>(a));
  }
  std::vector<uint64_t> weight(candidates.size());
  uint64_t total = 0;
  for (size_t k = 0; k < candidates.size(); ++k) {
    weight[k] = holding[candidates[k]] * (1 + std::bit_width(candidates.size() - 1 - k));
    total += weight[k];
  }
  const auto bound = [&](uint64_t p) { return total / count * p + total % count * p / count; };
  const uint64_t low = bound(index);
  const uint64_t high = bound(index + 1);
  uint64_t before = 0;
  for (size_t k = 0; k < candidates.size(); ++k) {
    if (before >= low && (before < high || index + 1 == count)) part.children.push_back(candidates[k]);
    before += weight[k];
  }
  part.mines_root = index == 0 && static_cast<int64_t>(part.root_intent.size()) >= relation.minimum[0];
  return part;
}

// Keeps, in place, the rows of the root's extent's triples that hold an
// owned child, or all of them when the part mines the root.
void keep_part_rows(std::vector<uint64_t>& rows, const std::vector<bool>& alive,
                    const KeyLayout& layout, const SearchPart& part, size_t a_count) {
  std::vector<char> owned(a_count, 0);
  for (Id a : part.children) owned[a] = 1;
  size_t kept = 0;
  for_each_triple(rows, layout.shift[2], [&](size_t t, size_t begin, size_t end) {
    if (!alive[t]) return;
    bool keep = part.mines_root;
    for (size_t i = begin; i < end && !keep; ++i) keep = owned[rows[i] & layout.mask[3]] != 0;
    if (!keep) return;
    for (size_t i = begin; i < end; ++i) rows[kept++] = rows[i];
  });
  // Not shrunk, which would copy the kept rows beside them all: the pages
  // past them go back to the system instead.
  rows.resize(kept);
  release_unused(rows);
}

}  // namespace

std::optional<PartRelation> prepare_part_relation(const RecordWalk& walk, const MinimumSizes& minimum,
                                                  int part_index, int part_count, MiningStats& stats) {
  std::optional<PackedTuples> packed = pack_walk(walk);
  if (!packed) return std::nullopt;
  // Sorted in place: a radix sort's working space would double the keys.
  std::sort(packed->keys.begin(), packed->keys.end());
  size_t distinct = 0;
  reduce_sorted(*packed, minimum, distinct);
  stats.distinct_quadruples = distinct;
  stats.kept_quadruples = packed->keys.size();

  PartRelation result;
  result.relation = relation_with_roles(*packed, minimum, /*in_place=*/true);
  Relation& relation = result.relation;
  const KeyLayout layout = lay_out_by_role(relation, *packed);
  std::vector<uint64_t> rows = std::move(packed->keys);
  packed.reset();
  std::sort(rows.begin(), rows.end());
  {
    const std::vector<bool> alive = root_extent(rows, layout, relation);
    result.part = choose_part(rows, alive, layout, relation, static_cast<uint64_t>(part_index - 1),
                              static_cast<uint64_t>(part_count));
    keep_part_rows(rows, alive, layout, result.part, relation.original[0].size());
  }
  fill_laid_out(relation, rows, layout);
  fill_a_masks(relation);
  return result;
}

}  // namespace quadmine_closed
