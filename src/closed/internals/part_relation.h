#ifndef QUADMINE_CLOSED_INTERNALS_PART_RELATION_H_
#define QUADMINE_CLOSED_INTERNALS_PART_RELATION_H_

// A projected part of a sharded run (see "Projected parts" in
// closed_miner.h): the relation of the whole base, reduced and laid out
// exactly as one run lays it out, but holding only the triples that the
// part's share of step 1 can meet.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "closed/closed_miner.h"
#include "closed/internals/relation.h"
#include "closed/internals/sparse_context.h"

namespace quadmine_closed {

// The share of step 1 that a part owns: the subtrees of some children of
// the root (a run of them, consecutive in search order), and maybe the
// root's own outer set.
struct SearchPart {
  // The root's intent in the whole relation: the a-elements of every
  // triple of its reduced extent.
  IdVector root_intent;
  // The root's children owned, ascending: each a-element of the whole
  // root's extent outside its intent.
  IdVector children;
  // Whether the root's own outer set is mined here (it reaches the
  // minimum size of a; the relation then holds the whole root's extent).
  bool mines_root = false;
};

struct PartRelation {
  // The dense ids, roles and sizes of the whole run's relation, and of its
  // triples those of the root's reduced extent that hold an owned child
  // (all of them when the root is mined here), with their whole a-sets.
  Relation relation;
  SearchPart part;
};

// Part `part_index` (1-based) of `part_count` of the base that `walk`
// walks. Reads the base twice, through `walk` (it must give the same
// records each time): once for the distinct identifiers of each
// dimension, once for the records packed as one 64-bit key each. Holds
// then 8 bytes a record while reducing and choosing the roles as
// prepare_relation does, keeps the part's triples and lays them out.
// The parts' children are consecutive runs of the root's children,
// part 1 the first, balanced by the weights of "Projected parts"
// (closed_miner.h), and the root's outer set goes to part 1. Fills stats.distinct_quadruples and
// stats.kept_quadruples (those of the whole base). Returns nullopt, having
// walked once, when the dense ids of the four dimensions need more than
// 64 bits. Throws what `walk` throws and std::bad_alloc.
std::optional<PartRelation> prepare_part_relation(const RecordWalk& walk, const MinimumSizes& minimum,
                                                  int part_index, int part_count, MiningStats& stats);

}  // namespace quadmine_closed

#endif  // QUADMINE_CLOSED_INTERNALS_PART_RELATION_H_
