#include "closed/internals/packed_tuples.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <new>

#include "closed/internals/radix_sort.h"

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace quadmine_closed {
namespace {

// Gives back to the system the whole pages inside [begin, end) of memory
// the caller owns and will not read again: they read as zeros if touched
// later, and are freed with their allocation as usual. So an array read
// once from the front does not stay resident beside what is made from it.
// Nothing where the system has no such call.
void release_read(void* begin, void* end) {
#ifdef __linux__
  static const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t first = (reinterpret_cast<uintptr_t>(begin) + page - 1) / page * page;
  const uintptr_t last = reinterpret_cast<uintptr_t>(end) / page * page;
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
#else
  (void)begin;
  (void)end;
#endif
}

// Items read between two releases: a few MiB, so that a release costs
// little beside the reading and holds back little memory.
constexpr size_t kReleaseItems = size_t{1} << 18;

int32_t field(const Quadruple& q, size_t dimension) {
  switch (dimension) {
    case 0: return q.user;
    case 1: return q.tag;
    case 2: return q.resource;
    default: return q.value;
  }
}

// Drops the repeats of sorted packed keys (their number left in
// `distinct_keys`), then reduces them to the fixpoint: an element of a
// concept lies in at least the product of the other dimensions' minimum
// sizes, so the keys holding a rarer one go, until none is left, each
// round's counts gathered while the round before filters; returns which
// elements the kept keys use. Counts of `Count`, wide enough for the
// number of keys: the narrower, the more of them stay in the caches.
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

// Each dimension's original ids in use, ascending (packed.values), and the
// table from an original id to its dense one: over the ids' range when
// they are usually small (`low` its start), empty when they are sparse and
// are searched in the values instead.
struct Relabelling {
  std::array<int32_t, 4> low{};
  std::array<std::vector<Id>, 4> table;

  uint64_t dense(const PackedTuples& packed, size_t dim, int32_t id) const {
    if (!table[dim].empty()) return table[dim][static_cast<uint64_t>(static_cast<int64_t>(id) - low[dim])];
    const std::vector<int32_t>& values = packed.values[dim];
    return static_cast<uint64_t>(std::lower_bound(values.begin(), values.end(), id) - values.begin());
  }
};

Relabelling relabel(const std::vector<Quadruple>& base, PackedTuples& packed) {
  Relabelling relabelling;
  std::array<int32_t, 4>& low = relabelling.low;
  std::array<std::vector<Id>, 4>& table = relabelling.table;
  low = {base[0].user, base[0].tag, base[0].resource, base[0].value};
  std::array<int32_t, 4> high = low;
  for (const Quadruple& q : base) {
    for (size_t dim = 0; dim < 4; ++dim) {
      low[dim] = std::min(low[dim], field(q, dim));
      high[dim] = std::max(high[dim], field(q, dim));
    }
  }
  std::array<uint64_t, 4> range{};
  for (size_t dim = 0; dim < 4; ++dim) {
    range[dim] = static_cast<uint64_t>(static_cast<int64_t>(high[dim]) - low[dim]) + 1;
    if (range[dim] <= 4 * static_cast<uint64_t>(base.size()) + 4096) table[dim].assign(range[dim], 0);
  }
  for (const Quadruple& q : base) {
    for (size_t dim = 0; dim < 4; ++dim) {
      if (!table[dim].empty()) table[dim][static_cast<uint64_t>(static_cast<int64_t>(field(q, dim)) - low[dim])] = 1;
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
      for (const Quadruple& q : base) values.push_back(field(q, dim));
      std::sort(values.begin(), values.end());
      values.erase(std::unique(values.begin(), values.end()), values.end());
      values.shrink_to_fit();
    }
    packed.sizes[dim] = values.size();
  }
  return relabelling;
}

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

// Lays out the keys of packed.sizes: the dimension of most elements goes
// first, since the pairs with it are counted per group, and the others
// are the smallest to count. False when the ids need more than 64 bits.
bool choose_layout(PackedTuples& packed) {
  packed.grouping = static_cast<size_t>(std::max_element(packed.sizes.begin(), packed.sizes.end()) -
                                        packed.sizes.begin());
  std::array<size_t, 4> significance{packed.grouping, 0, 0, 0};
  for (size_t dim = 0, rank = 1; dim < 4; ++dim) {
    if (dim != packed.grouping) significance[rank++] = dim;
  }
  const std::optional<KeyLayout> layout =
      key_layout({packed.sizes[0], packed.sizes[1], packed.sizes[2], packed.sizes[3]}, significance);
  if (!layout) return false;
  packed.layout = *layout;
  return true;
}

}  // namespace

void release_unused(std::vector<uint64_t>& keys) {
  release_read(keys.data() + keys.size(), keys.data() + keys.capacity());
}

void check_item_count(size_t items) {
  if (items > std::numeric_limits<ItemIndex>::max()) throw std::bad_alloc();
}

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

std::optional<PackedTuples> pack_base(const std::vector<Quadruple>& base, std::vector<Quadruple>* consumed) {
  PackedTuples packed;
  if (base.empty()) {
    packed.layout = *key_layout({0, 0, 0, 0});
    return packed;
  }
  const Relabelling relabelling = relabel(base, packed);
  if (!choose_layout(packed)) return std::nullopt;
  // Reserved, not filled: the keys' pages are taken as they are written,
  // while the records' are given back.
  packed.keys.reserve(base.size());
  for (size_t i = 0; i < base.size(); ++i) {
    uint64_t key = 0;
    for (size_t dim = 0; dim < 4; ++dim) {
      key |= relabelling.dense(packed, dim, field(base[i], dim)) << packed.layout.shift[dim];
    }
    packed.keys.push_back(key);
    if (consumed != nullptr && (i + 1) % kReleaseItems == 0) {
      release_read(consumed->data() + (i + 1 - kReleaseItems), consumed->data() + i + 1);
    }
  }
  return packed;
}

std::optional<PackedTuples> pack_walk(const RecordWalk& walk) {
  std::array<DistinctValues, 4> distinct;
  size_t records = 0;
  walk([&](const Quadruple& q) {
    for (size_t dim = 0; dim < 4; ++dim) distinct[dim].add(field(q, dim));
    ++records;
  });
  PackedTuples packed;
  for (size_t dim = 0; dim < 4; ++dim) {
    distinct[dim].finish();
    packed.values[dim] = distinct[dim].sorted();
    packed.sizes[dim] = packed.values[dim].size();
  }
  if (!choose_layout(packed)) return std::nullopt;
  packed.keys.reserve(records);
  walk([&](const Quadruple& q) {
    uint64_t key = 0;
    for (size_t dim = 0; dim < 4; ++dim) key |= distinct[dim].id(field(q, dim)) << packed.layout.shift[dim];
    packed.keys.push_back(key);
  });
  return packed;
}

void sort_and_reduce(PackedTuples& packed, const MinimumSizes& minimum, size_t& distinct_keys, int threads) {
  radix_sort(packed.keys, packed.scratch, threads);
  reduce_sorted(packed, minimum, distinct_keys);
}

void reduce_sorted(PackedTuples& packed, const MinimumSizes& minimum, size_t& distinct_keys) {
  if (packed.keys.size() < std::numeric_limits<uint32_t>::max()) {
    number_kept(packed, reduce_packed<uint32_t>(packed, minimum, distinct_keys));
  } else {
    number_kept(packed, reduce_packed<uint64_t>(packed, minimum, distinct_keys));
  }
}

// The keys come grouped by one dimension, so the pairs with it are counted
// by marking, per group, the elements seen; the others by a bitmap of the
// cells taking up to the keys' own memory (a copy of the keys to sort
// would take twice that), the sort using the keys' scratch, or in place.
PairCounts count_pairs(PackedTuples& packed, bool in_place) {
  const KeyLayout& layout = packed.layout;
  const std::vector<uint64_t>& keys = packed.keys;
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
  for (std::vector<Id>& s : seen) std::vector<Id>().swap(s);
  // The distinct cells (x, y) of the keys in [low, low + 64 bits.size()),
  // `bits` zeroed.
  auto count_cells = [&](size_t x, size_t y, uint64_t low, std::vector<uint64_t>& bits) {
    const uint64_t high = low + 64 * static_cast<uint64_t>(bits.size());
    uint64_t count = 0;
    for (uint64_t key : keys) {
      const uint64_t cell = at(key, x) * sizes[y] + at(key, y);
      if (cell < low || cell >= high) continue;
      const uint64_t bit = uint64_t{1} << ((cell - low) % 64);
      uint64_t& word = bits[(cell - low) / 64];
      count += (word & bit) == 0;
      word |= bit;
    }
    return count;
  };
  // In place, a bitmap of a bit a key, over one range of the cells after
  // another: a few passes over the keys cost less than sorting them.
  const uint64_t pass_words = std::max<uint64_t>(uint64_t{1} << 12, keys.size() / 64);
  constexpr uint64_t kMostPasses = 16;
  for (size_t x = 0; x < 4; ++x) {
    for (size_t y = x + 1; y < 4; ++y) {
      if (x == g || y == g) continue;
      const uint64_t cells = static_cast<uint64_t>(sizes[x]) * sizes[y];
      const uint64_t words = (cells + 63) / 64;
      if (in_place && words > kMostPasses * pass_words) {
        pairs[x][y] = distinct_pairs_in_place(packed, x, y);
      } else if (in_place) {
        std::vector<uint64_t> bits(std::min(words, pass_words));
        for (uint64_t low = 0; low < cells; low += 64 * bits.size()) {
          std::fill(bits.begin(), bits.end(), 0);
          pairs[x][y] += count_cells(x, y, low, bits);
        }
      } else if (cells <= std::max(uint64_t{1} << 31, 64 * static_cast<uint64_t>(keys.size()))) {
        std::vector<uint64_t> bits(words, 0);
        pairs[x][y] = count_cells(x, y, 0, bits);
      } else {
        std::vector<uint64_t> cells_seen;
        cells_seen.reserve(keys.size());
        for (uint64_t key : keys) cells_seen.push_back(at(key, x) * sizes[y] + at(key, y));
        radix_sort(cells_seen, packed.scratch);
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

void fill_packed(Relation& relation, PackedTuples& packed, int threads) {
  const KeyLayout rows = lay_out_by_role(relation, packed);
  radix_sort(packed.keys, packed.scratch, threads);
  std::vector<uint64_t>().swap(packed.scratch);
  fill_laid_out(relation, packed.keys, rows);
}

void fill_laid_out(Relation& relation, std::vector<uint64_t>& keys, const KeyLayout& rows) {
  check_item_count(keys.size());
  const std::array<uint64_t, 3> role_sizes{relation.original[1].size(), relation.original[2].size(),
                                           relation.original[3].size()};
  const unsigned a_bits = rows.shift[2];
  size_t triples = keys.empty() ? 0 : 1;
  for (size_t i = 1; i < keys.size(); ++i) triples += (keys[i] >> a_bits) != (keys[i - 1] >> a_bits);
  // Reserved, not filled: the relation's pages are taken as the keys' are
  // given back.
  relation.triples.reset({role_sizes[0], role_sizes[1], role_sizes[2]}, triples);
  relation.a_sets.num_attributes = static_cast<Id>(relation.original[0].size());
  relation.a_sets.items.reserve(keys.size());
  relation.a_sets.row_start.clear();
  relation.a_sets.row_start.reserve(triples + 1);
  for (size_t i = 0; i < keys.size(); ++i) {
    if (i == 0 || (keys[i] >> a_bits) != (keys[i - 1] >> a_bits)) {
      const std::array<Id, 4> r = unpack(rows, keys[i]);
      relation.triples.push_back({r[0], r[1], r[2]});
      relation.a_sets.row_start.push_back(static_cast<ItemIndex>(i));
    }
    relation.a_sets.items.push_back(static_cast<Id>(keys[i] & rows.mask[3]));
    // keys[i] is read again as the one before keys[i + 1].
    if (i % kReleaseItems == 0 && i >= kReleaseItems) release_read(keys.data() + (i - kReleaseItems), keys.data() + i);
  }
  relation.a_sets.row_start.push_back(static_cast<ItemIndex>(keys.size()));
  std::vector<uint64_t>().swap(keys);
}

}  // namespace quadmine_closed
