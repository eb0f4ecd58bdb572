#ifndef QUADMINE_CLOSED_INTERNALS_PACKED_TUPLES_H_
#define QUADMINE_CLOSED_INTERNALS_PACKED_TUPLES_H_

// The exact mode's set-up on packed keys, for the bases whose dense ids fit
// in 64 bits (nearly all): the records relabelled and packed into one key
// each, the keys sorted and reduced by the minimum sizes, then laid out as
// the relation's triples and a-sets. Each step reads what the one before
// left and frees what is no longer needed, so that the records, the keys
// and the relation are never all held at once. Shared by one run
// (relation.cpp) and the projected parts of a sharded one
// (part_relation.cpp), so that both pack, reduce and choose the roles the
// one same way.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "closed/closed_miner.h"
#include "closed/internals/relation.h"

namespace quadmine_closed {

// How ids below sizes[k] pack into one 64-bit key: field k's shift and
// mask.
struct KeyLayout {
  std::array<unsigned, 4> shift{};
  std::array<uint64_t, 4> mask{};
};

// The layout of ids below `sizes`, fields from the most significant as
// `significance` lists them; nullopt when they need more than 64 bits.
std::optional<KeyLayout> key_layout(const std::array<uint64_t, 4>& sizes,
                                    const std::array<size_t, 4>& significance = {0, 1, 2, 3});

inline uint64_t pack(const KeyLayout& layout, Id a, Id b, Id c, Id d) {
  return (uint64_t{a} << layout.shift[0]) | (uint64_t{b} << layout.shift[1]) | (uint64_t{c} << layout.shift[2]) |
         (uint64_t{d} << layout.shift[3]);
}

inline std::array<Id, 4> unpack(const KeyLayout& layout, uint64_t key) {
  return {static_cast<Id>((key >> layout.shift[0]) & layout.mask[0]),
          static_cast<Id>((key >> layout.shift[1]) & layout.mask[1]),
          static_cast<Id>((key >> layout.shift[2]) & layout.mask[2]),
          static_cast<Id>((key >> layout.shift[3]) & layout.mask[3])};
}

// Per dimension, the fewest tuples an element of a concept lies in: the
// product of the other dimensions' minimum sizes (saturated).
std::array<uint64_t, 4> tuples_needed(const MinimumSizes& minimum);

// The tuples as one packed key each (the dimension of most elements most
// significant): every pass reads 8 bytes a tuple instead of 16, and the
// radix passes sort them directly.
struct PackedTuples {
  KeyLayout layout;
  size_t grouping = 0;  // the dimension of the most significant bits
  std::array<size_t, 4> sizes{};               // ids in the keys are below these
  std::array<std::vector<int32_t>, 4> values;  // dimension -> dense id -> original id
  std::vector<uint64_t> keys;
  // After the reduction: the ids of what is kept, numbered densely in the
  // same order, and their original ids and numbers; the keys keep the
  // earlier ids until they are laid out by role.
  std::array<std::vector<Id>, 4> renumber;
  std::array<std::vector<int32_t>, 4> kept_values;
  std::array<size_t, 4> kept_sizes{};
  std::vector<uint64_t> scratch;  // the sorts' working space, its pages faulted in once
};

// Gives back to the system the whole pages of keys.capacity() past
// keys.size(), which the caller has written and will not read again: a
// vector cut down without the copy that shrinking it would make. Nothing
// where the system has no such call.
void release_unused(std::vector<uint64_t>& keys);

// Throws std::bad_alloc when a relation of `items` kept records cannot be
// laid out: a context's row starts are 32-bit (ItemIndex).
void check_item_count(size_t items);

// Relabels every dimension of `base` densely (ascending like the original
// ids) and packs it, in the base's order; nullopt, `base` untouched, when the
// dense ids need more than 64 bits. With `consumed` (which must be `base`
// itself), the records' memory is given back to the system as they are
// packed: the caller must then only empty the vector. Throws only
// std::bad_alloc.
std::optional<PackedTuples> pack_base(const std::vector<Quadruple>& base, std::vector<Quadruple>* consumed = nullptr);

// pack_base over the records that `walk` walks, from two walks instead of
// a copy of the base: the first finds each dimension's distinct ids (a
// bitmap over their range, or a sorted vector when the range is wide, so
// that memory follows the distinct ids), the second packs the records.
// The same dense ids, layout and keys as pack_base gives for the same
// records. Nullopt, having walked once, when the dense ids need more than
// 64 bits. Throws what `walk` throws and std::bad_alloc.
std::optional<PackedTuples> pack_walk(const RecordWalk& walk);

// Sorts the keys (`threads` as radix_sort), drops their repeats (their
// number left in `distinct_keys`) and reduces them to the fixpoint of the
// minimum sizes, then numbers the elements kept (renumber, kept_values,
// kept_sizes). Throws only std::bad_alloc.
void sort_and_reduce(PackedTuples& packed, const MinimumSizes& minimum, size_t& distinct_keys, int threads);

// sort_and_reduce on keys already sorted (by a sort of the caller's, in
// place). Throws only std::bad_alloc.
void reduce_sorted(PackedTuples& packed, const MinimumSizes& minimum, size_t& distinct_keys);

// Distinct pairs by pair of dimensions x < y (pairs[x][y]).
using PairCounts = std::array<std::array<uint64_t, 4>, 4>;

// The distinct pairs of every two dimensions among the sorted, distinct
// keys of sort_and_reduce. Without `in_place`, a pair of dimensions may
// take a bitmap up to the keys' own size, or a sorted copy of its cells;
// with it, a bitmap of a bit a key, over up to 16 ranges of the pair's
// cells in turn (a pass over the keys each), beyond which the keys
// themselves are sorted by the pair (and left in another order). Throws
// only std::bad_alloc.
PairCounts count_pairs(PackedTuples& packed, bool in_place = false);

// Fills the triples and a-sets of `relation`, whose roles and original
// values are set, from the reduced keys, which it empties along with the
// scratch: the rows keyed (b, c, d, a) by the kept elements' numbers and
// sorted give the triples in order with their a-sets. The keys' memory is
// given back as the relation grows, so that the two are not held whole
// together. Throws only std::bad_alloc.
void fill_packed(Relation& relation, PackedTuples& packed, int threads);

// The first half of fill_packed: rewrites the reduced keys as rows (b, c,
// d, a) of the kept elements' numbers by the roles of `relation`, unsorted,
// and returns the rows' layout.
KeyLayout lay_out_by_role(const Relation& relation, PackedTuples& packed);

// The second half of fill_packed: the triples and a-sets of `relation`
// from sorted, distinct rows of lay_out_by_role (`layout` theirs), which it
// empties. Throws only std::bad_alloc.
void fill_laid_out(Relation& relation, std::vector<uint64_t>& rows, const KeyLayout& layout);

}  // namespace quadmine_closed

#endif  // QUADMINE_CLOSED_INTERNALS_PACKED_TUPLES_H_
