#include "closed/part_relation.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "closed/packed_tuples.h"

namespace quadmine_closed {
namespace {

// The distinct values of one dimension, met one at a time: a bitmap over
// their range while it stays below kMostBitmap values, a sorted vector
// after, so that memory follows the distinct values, not the records.
class DistinctValues {
 public:
  void add(int32_t v) {
    if (!sparse_) {
      if (bits_.empty()) {
        low_ = static_cast<int64_t>(v) & ~int64_t{63};
        bits_.assign(1, 0);
      }
      if (v < low_ || v >= low_ + 64 * static_cast<int64_t>(bits_.size())) grow(v);
      if (!sparse_) {
        const uint64_t at = static_cast<uint64_t>(v - low_);
        bits_[at / 64] |= uint64_t{1} << (at % 64);
        return;
      }
    }
    values_.push_back(v);
    if (values_.size() >= 2 * compacted_ + (size_t{1} << 16)) compact();
  }

  // Ends the adding: the dense id of a value is then its rank among them.
  void finish() {
    if (sparse_) {
      compact();
      return;
    }
    rank_.resize(bits_.size() + 1);
    uint32_t total = 0;
    for (size_t w = 0; w < bits_.size(); ++w) {
      rank_[w] = total;
      total += static_cast<uint32_t>(std::popcount(bits_[w]));
    }
    rank_[bits_.size()] = total;
  }

  size_t size() const { return sparse_ ? values_.size() : rank_.back(); }

  // The dense id of a value that was added, once finished.
  uint64_t id(int32_t v) const {
    if (sparse_) return static_cast<uint64_t>(std::lower_bound(values_.begin(), values_.end(), v) - values_.begin());
    const uint64_t at = static_cast<uint64_t>(v - low_);
    const uint64_t below = bits_[at / 64] & ((uint64_t{1} << (at % 64)) - 1);
    return rank_[at / 64] + static_cast<uint64_t>(std::popcount(below));
  }

  // The values in ascending order, once finished.
  std::vector<int32_t> sorted() const { return sparse_ ? values_ : sorted_bits(); }

 private:
  static constexpr int64_t kMostBitmap = int64_t{1} << 28;

  // Widens the bitmap to hold v, with room for half as much again on the
  // side it grows, so that a range met in order costs few copies; or turns
  // to the sorted vector once the range is too wide.
  void grow(int32_t v) {
    const int64_t high = low_ + 64 * static_cast<int64_t>(bits_.size());
    const int64_t word_of_v = static_cast<int64_t>(v) & ~int64_t{63};
    const int64_t need_low = std::min(low_, word_of_v);
    const int64_t need_high = std::max(high, word_of_v + 64);
    if (need_high - need_low > kMostBitmap) {
      values_ = sorted_bits();
      compacted_ = values_.size();
      std::vector<uint64_t>().swap(bits_);
      sparse_ = true;
      return;
    }
    const int64_t spare = 64 * ((need_high - need_low) / 128);
    const int64_t start = need_low < low_ ? std::max(need_low - spare, int64_t{INT32_MIN}) : low_;
    const int64_t end = need_high > high ? need_high + spare : high;
    std::vector<uint64_t> bits(static_cast<size_t>((end - start) / 64), 0);
    std::copy(bits_.begin(), bits_.end(), bits.begin() + (low_ - start) / 64);
    bits_.swap(bits);
    low_ = start;
  }

  std::vector<int32_t> sorted_bits() const {
    std::vector<int32_t> out;
    for (size_t w = 0; w < bits_.size(); ++w) {
      for (uint64_t b = bits_[w]; b != 0; b &= b - 1) {
        out.push_back(static_cast<int32_t>(low_ + static_cast<int64_t>(64 * w) + std::countr_zero(b)));
      }
    }
    return out;
  }

  void compact() {
    std::sort(values_.begin(), values_.end());
    values_.erase(std::unique(values_.begin(), values_.end()), values_.end());
    compacted_ = values_.size();
  }

  bool sparse_ = false;
  int64_t low_ = 0;
  std::vector<uint64_t> bits_;
  std::vector<uint32_t> rank_;
  std::vector<int32_t> values_;
  size_t compacted_ = 0;
};

// The base packed as pack_base (relation.cpp) packs it, the same dense
// ids, layout and keys, from two walks instead of a copy of the base.
std::optional<PackedTuples> pack_records(const RecordWalk& walk) {
  std::array<DistinctValues, 4> distinct;
  size_t records = 0;
  walk([&](const Quadruple& q) {
    distinct[0].add(q.user);
    distinct[1].add(q.tag);
    distinct[2].add(q.resource);
    distinct[3].add(q.value);
    ++records;
  });
  PackedTuples packed;
  for (size_t dim = 0; dim < 4; ++dim) {
    distinct[dim].finish();
    packed.values[dim] = distinct[dim].sorted();
    packed.sizes[dim] = packed.values[dim].size();
  }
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
  packed.keys.reserve(records);
  walk([&](const Quadruple& q) {
    packed.keys.push_back((distinct[0].id(q.user) << layout->shift[0]) | (distinct[1].id(q.tag) << layout->shift[1]) |
                          (distinct[2].id(q.resource) << layout->shift[2]) |
                          (distinct[3].id(q.value) << layout->shift[3]));
  });
  return packed;
}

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
std::vector<char> root_extent(const std::vector<uint64_t>& rows, const KeyLayout& layout, const Relation& relation) {
  const size_t triples = for_each_triple(rows, layout.shift[2], [](size_t, size_t, size_t) {});
  const auto m = [&](size_t role) { return static_cast<uint64_t>(relation.minimum[role]); };
  const std::array<uint64_t, 3> needed{saturating_product(m(2), m(3)), saturating_product(m(1), m(3)),
                                       saturating_product(m(1), m(2))};
  std::vector<char> alive(triples, 1);
  if (triples < saturating_product(m(1), needed[0])) {
    alive.assign(triples, 0);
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
      alive[t] = 0;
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
SearchPart choose_part(const std::vector<uint64_t>& rows, const std::vector<char>& alive, const KeyLayout& layout, const Relation& relation,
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
void keep_part_rows(std::vector<uint64_t>& rows, const std::vector<char>& alive,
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
  rows.resize(kept);
  rows.shrink_to_fit();
}

}  // namespace

std::optional<PartRelation> prepare_part_relation(const RecordWalk& walk, const MinimumSizes& minimum,
                                                  int part_index, int part_count, MiningStats& stats) {
  std::optional<PackedTuples> packed = pack_records(walk);
  if (!packed) return std::nullopt;
  // Sorted in place: a radix sort's working space would double the keys.
  std::sort(packed->keys.begin(), packed->keys.end());
  size_t distinct = 0;
  number_kept(*packed, reduce_packed(*packed, minimum, distinct));
  stats.distinct_quadruples = distinct;
  stats.kept_quadruples = packed->keys.size();

  PartRelation result;
  Relation& relation = result.relation;
  const std::array<int, 4> order = roles_from_pairs(count_pairs(*packed, true), packed->kept_sizes, minimum);
  relation.dimension_of_role = order;
  for (size_t role = 0; role < 4; ++role) {
    relation.original[role] = std::move(packed->kept_values[static_cast<size_t>(order[role])]);
    relation.minimum[role] = minimum_of(minimum, order[role]);
  }
  const KeyLayout layout = lay_out_by_role(relation, *packed);
  std::vector<uint64_t> rows = std::move(packed->keys);
  packed.reset();
  std::sort(rows.begin(), rows.end());
  {
    const std::vector<char> alive = root_extent(rows, layout, relation);
    result.part = choose_part(rows, alive, layout, relation, static_cast<uint64_t>(part_index - 1),
                              static_cast<uint64_t>(part_count));
    keep_part_rows(rows, alive, layout, result.part, relation.original[0].size());
  }
  fill_laid_out(relation, rows, layout);
  fill_a_masks(relation);
  return result;
}

}  // namespace quadmine_closed
