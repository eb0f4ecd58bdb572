#ifndef QUADMINE_CLOSED_PACKED_TUPLES_H_
#define QUADMINE_CLOSED_PACKED_TUPLES_H_

// The steps of prepare_relation (relation.h) over a base packed into one
// 64-bit key a tuple, shared by the whole run and by the projected parts
// of a sharded one (part_relation.h), so that both reduce the base and
// choose the roles the one same way.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "closed/closed_miner.h"
#include "closed/relation.h"

namespace quadmine_closed {

// How ids below sizes[k] pack into one 64-bit key, most significant first:
// bit widths and shifts.
struct KeyLayout {
  std::array<unsigned, 4> shift{};
  std::array<uint64_t, 4> mask{};
};

// The layout of ids below `sizes`, `significance` listing the fields from
// the most significant; nullopt when they need more than 64 bits.
std::optional<KeyLayout> key_layout(const std::array<uint64_t, 4>& sizes,
                                    const std::array<size_t, 4>& significance = {0, 1, 2, 3});

// Distinct pairs by pair of dimensions x < y (pairs[x][y]).
using PairCounts = std::array<std::array<uint64_t, 4>, 4>;

// The tuples as one packed key each (the dimension of most elements most
// significant), for the bases whose dense ids fit in 64 bits: every pass
// reads 8 bytes a tuple instead of 16, and the radix passes sort them
// directly.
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

// Drops the repeats of the sorted keys (their number left in
// `distinct_keys`) and reduces the rest to the fixpoint of step 0 (see
// closed_miner.h); returns which elements the kept keys use.
std::array<std::vector<bool>, 4> reduce_packed(PackedTuples& packed, const MinimumSizes& minimum,
                                               size_t& distinct_keys);

// Numbers densely, in the same order, the elements the kept keys use
// (used[dim][id]), filling renumber, kept_values and kept_sizes.
void number_kept(PackedTuples& packed, const std::array<std::vector<bool>, 4>& used);

// The distinct pairs of every two dimensions among sorted, distinct keys.
// `in_place`: within the memory of the keys and a bitset of at most a
// byte a key, the keys left in another order.
PairCounts count_pairs(PackedTuples& packed, bool in_place = false);

// The roles (see choose_roles in relation.h) from the distinct pairs and
// the number of elements of each dimension.
std::array<int, 4> roles_from_pairs(const PairCounts& pairs, const std::array<size_t, 4>& sizes,
                                    const MinimumSizes& minimum);

// Rewrites the kept keys as rows (b, c, d, a) of the kept elements' numbers,
// by the roles of `relation`, unsorted; returns their layout.
KeyLayout lay_out_by_role(const Relation& relation, PackedTuples& packed);

// Fills the triples and a-sets of `relation` (roles and original values
// set) from sorted, distinct rows of lay_out_by_role, which it empties.
void fill_laid_out(Relation& relation, std::vector<uint64_t>& rows, const KeyLayout& layout);

// Sets relation.a_masks from its a-sets, when they fit in a word.
void fill_a_masks(Relation& relation);

}  // namespace quadmine_closed

#endif  // QUADMINE_CLOSED_PACKED_TUPLES_H_
