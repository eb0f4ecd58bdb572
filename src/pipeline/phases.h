#ifndef QUADMINE_PIPELINE_PHASES_H_
#define QUADMINE_PIPELINE_PHASES_H_

// The three extension phases. Each works in place on ens_tc and leaves it to
// the next; results depend on the order of ens_tc and on the scan order.
// All three require the thresholds to be at least 1 and no identifier set to
// hold a repeated value, as the loader and the phases guarantee: their
// indexes count distinct identifiers.

#include <vector>

#include "pipeline/triconcept.h"

// Tag-set phase. Within each run of neighbouring concepts that share their
// (single) resource and fourth value, a pivot takes over the tags of every
// neighbour whose users include its own, a later neighbour with the same
// users is removed, and partly overlapping pairs with at least minsupp_u
// common users give new concepts; those are completed with the tags of the
// concepts that cover them and appended at the end of ens_tc. The last
// `tail_margin` concepts (3, or 50 when ijk > 199) are never pivots.
// Requires every concept of ens_tc to hold exactly one R and one D.
void find_ts_v3();

// Sets `found` to true when some concept of `list` includes `candidate` in
// U, R and D (T is not compared). Never sets it to false.
void test_inclusion(const TriConcept& candidate, const std::vector<TriConcept>& list, bool& found);

// Resource-set phase. For each pair i < j (both with at least minsupp_t
// tags): when j covers i in U, T, D and brings a first resource i lacks, i
// takes over j's resources and j is removed if its T and U sizes equal i's;
// otherwise a pair with enough common tags, users and values gives a new
// concept (the common sets, R the union), kept unless an earlier new concept
// includes it. New concepts are appended at the end. Requires non-empty R.
void find_rs();

// Fourth-dimension phase: find_rs with the roles of R and D exchanged (size
// test on R against minsupp_r; j removed when T, U and R sizes equal).
// Requires non-empty D.
void find_ds();

// Sets `found` to true when some concept of `list` includes `candidate` in
// all four sets (tested U, T, D, R). Never sets it to false.
void test_inclusionRS(const TriConcept& candidate, const std::vector<TriConcept>& list,
                      bool& found);

#endif  // QUADMINE_PIPELINE_PHASES_H_
