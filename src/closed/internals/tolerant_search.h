#ifndef QUADMINE_CLOSED_INTERNALS_TOLERANT_SEARCH_H_
#define QUADMINE_CLOSED_INTERNALS_TOLERANT_SEARCH_H_

// The exact mode with noise tolerance or contiguous values (see
// ConceptConstraints in closed_miner.h for what is accepted and maximal).
//
// Contract. Hands to the sink every concept of the constraints that lies
// within the maximum sizes, reaches the minimum sizes and the minimum area
// and belongs to the shard, each once, with its number of absent tuples.
// The top-K choice is not made here.
//
// Why not the nested Close-by-One of closed_miner.h: with absent tuples
// allowed, a concept is no longer an intersection of the elements' sets, so
// there is no closure to enumerate. The search is instead a binary
// enumeration over elements (the idea of Data-Peeler, Cerf et al.): a node
// holds U (the elements taken), V (candidates that may still join) and S
// (elements left out that might still extend a leaf below), per dimension.
// Branching on v in V, the left child takes v, the right one moves it to S;
// every 4-set has one path, so nothing is found twice.
//
// What makes it correct:
//  - Acceptance is anti-monotone: an element's absent tuples only grow
//    with the box. A candidate (or an element of S) that cannot join some
//    box between U and U + V without breaking a tolerance is dropped for
//    good, and so is a subtree where an element of U cannot keep its
//    tolerance even if every candidate joins (its present tuples in U + V
//    fall short of the smallest box it can end in). The bound for a
//    candidate v against an element e of U: the tuples holding e and v in
//    the leaf number at least the product of the two other dimensions'
//    least sizes, and at most the present ones whose other elements lie in
//    U + V can be present; the shortfall counts against both e and v.
//    Once U has an element in every dimension the test is exact: v stays
//    when U + {v} is accepted.
//  - A leaf (V empty) is a concept when S is empty: the remaining elements
//    of S are those whose addition keeps the 4-set accepted.
//  - When U + V is itself accepted, it is the only concept the subtree can
//    hold: any accepted 4-set inside it can be grown to it one element at a
//    time (values from the inside out), so it is not maximal. The node then
//    ends: U + V is reported when no element of S extends it.
//  - Contiguous values (GAP): not anti-monotone, but a maximal accepted
//    4-set is one to which no single element can be added. Values that
//    cannot be joined to U's values through U + V's values by steps of at
//    most GAP are dropped from V; from S, those not within GAP of such a
//    value; a subtree whose values of U are not so joined is empty.
//  - Maximum sizes, minimum sizes and the minimum area prune subtrees that
//    can only hold 4-sets outside them; a set at its maximum size moves its
//    candidates to S (a bound filters, it does not make a concept maximal).
//
// Before the search, an element with fewer present tuples than the product
// of the other dimensions' minimum sizes less its tolerance is removed, to
// a fixpoint: no concept holds it, and no concept's extension does.
//
// Seeds. When some dimension's tolerance is below the product of the other
// minimum sizes, every concept holds a present tuple (an element of that
// dimension could not miss them all). The search then has one subtree per
// present tuple q, in the order of the tuples (by user, tag, resource,
// value): U = q's elements, and it reports only the concepts whose first
// present tuple is q, so each concept comes from one subtree. A candidate
// that would bring into U a present tuple before q goes to S (it may still
// extend a leaf). So does, from the start, an element c below q's own in a
// dimension d when the tuples holding q's elements of the dimensions before
// d, c, and any of the concept's elements of the dimensions after d,
// number (at least the product of those dimensions' minimum sizes) more
// than the least tolerance among d and the dimensions before it: one of
// them is present and comes before q. The first candidates are found through indexes of the
// tuples by pairs of elements: a candidate needs, with each pair of q's
// other elements, enough tuples to fill the fourth dimension's minimum size
// but for the tolerances, and with each element of q enough to fill the
// other two. Otherwise (every tolerance reaches that product, so a concept
// may lie wholly outside the relation) the search starts from one root
// with U empty.
//
// Each node keeps the tuples that can still matter below it (elements all
// in U + V + S, at most one in S), so its work shrinks with its subtree.
//
// Branching: while U misses a dimension, the first candidate (the smallest
// identifier) of the empty dimension with the fewest candidates; then the
// first candidate of the dimension with the fewest candidates, ties to the
// lower dimension (users, tags, resources, values).
//
// Output order: by seed, then the depth-first order of that tree, left
// child first. It depends on the base, the minimum sizes and the
// constraints only, never on line order or the number of threads.
//
// Shards: the pieces of the search are the seeds, numbered 0, 1, ... in
// their order, or, from the single root, the nodes where U first holds two
// elements, numbered in search order (every shard walks the nodes above
// them, where no concept is reported); shard K of N explores the pieces
// numbered K-1 modulo N.
//
// Area bounds (the minimum area, and the floor of --top: the K-th largest
// area handed over so far). An element x of an accepted 4-set X below a
// node holds at most its present tuples with U + V plus its tolerance in
// X's box of the other three dimensions (its capacity), and two elements
// at most their shared present tuples with U + V plus the lesser tolerance
// in the box of the other two, and three elements at most their shared
// present tuples with U + V plus the least of their tolerances in X's set
// of the fourth dimension (a row). The capacities of U's elements, pairs
// and triples cap X's sizes; a candidate's capacity is also at most, per
// dimension p of U, |X_p| times its pairs' with U's elements of p; the
// area is at most, per dimension, |X| times the least capacity of its
// elements, and, per split into two pairs, the product of the pairs'
// boxes: a node whose bound is below the needed area is not entered, nor
// a seed whose bound from the whole relation's counts (its elements',
// pairs' and rows', and its candidates' rows with the seed's elements) is.
// A node's figures bound its children's too (counts only shrink below),
// so a child whose bound by its parent's figures, the candidate taken
// with its capacity and pairs or left out, is below the needed area is
// not entered either, before its tuples are walked.
// The floor is not read above the pieces of the single root, so that every
// shard numbers the same pieces. A candidate (or element of S) whose every
// 4-set holding it (or grown by it) falls below the needed area is:
//  - seeded, dropped from V (or S): it can neither join nor extend a wanted
//    4-set. That changes the branching below, so a seed's concepts are
//    held, then handed over in the order of the search without the area's
//    bounds, by a walk of that search along the paths to them;
//  - from the single root, marked dead: it stays in V (the branching reads
//    it) but its left child is not entered.
// So the output is the concepts within the bounds, in the output order.
//
// Counting: the list form walks each node's tuples; for a relation of at
// most 64 elements a dimension (after the reduction) the bitset form
// counts boxes of the node's sets by words (tolerant_cells.h). Both give
// the same counts, hence the same nodes. Without an area bound or a gap,
// the bitset form holds a node as words and counts by pairs of elements
// (tolerant_masks.cpp): the same branching, hence the same records in the
// same order, its elements of S judged by fewer tests (a node it ends
// beside refine's holds no concept).
//
// Threads: with seeds, runs of consecutive seeds (at most 256, fewer on a
// base of few seeds so that each thread has tens of runs) are tasks that
// options.threads threads share, each with a search of its own, the
// records reaching the sink in seed order (OrderedTasks); from the single
// root the search runs on the calling thread.

#include <atomic>
#include <cstdint>
#include <vector>

#include "closed/closed_miner.h"

namespace quadmine_closed {

// How the search counts present tuples: chosen by the relation (the
// bitset form when every dimension has at most 64 elements after the
// reduction, see tolerant_cells.h), or forced, so that the tests prove the
// forms alike. Forcing the bitset form on a relation too large for it
// gives the list form; kBitsetScalar is the bitset form without the
// processor's vector popcount.
enum class TolerantForm { kChosen, kList, kBitset, kBitsetScalar };

// Hands the concepts of `base` described above to `sink` in the output
// order and fills `stats` (distinct and kept quadruples, concepts, nodes,
// the reduction's and the search's seconds). `options` must have passed
// check_mining_options. `area_floor` as for SearchBounds in
// concept_bounds.h (the floor of TopConcepts), or null: a concept whose
// area is at most the floor read when it is met may be left out, and so
// may a subtree (see the --top bound above). Throws std::bad_alloc when
// memory runs out, otherwise only what the sink throws.
void mine_tolerant_concepts(const std::vector<Quadruple>& base, const MiningOptions& options, ConceptSink& sink,
                            MiningStats& stats, const std::atomic<uint64_t>* area_floor = nullptr,
                            TolerantForm form = TolerantForm::kChosen);

}  // namespace quadmine_closed

#endif  // QUADMINE_CLOSED_INTERNALS_TOLERANT_SEARCH_H_
