#ifndef QUADMINE_PIPELINE_SETS_H_
#define QUADMINE_PIPELINE_SETS_H_

// Identifier-set primitives by linear scan, and the purge of ens_tc by
// positions. The sets are only read: callers' sets never change.

#include <cstdint>

#include "pipeline/store.h"
#include "pipeline/triconcept.h"

// True when some element of `v` equals `x`. False for an empty set.
bool containsStandard(const IdSet& v, int32_t x);

// Like containsStandard; on success also stores in `pos` the position of the
// first element equal to `x`. On failure `pos` is left untouched.
bool containsAvecPos(const IdSet& v, int32_t x, int& pos);

// True when every element of `a` occurs in `b`, order and repeats aside.
// An empty `a` is included in any set; a non-empty `a` never in an empty `b`.
bool inclus_egalStandard(const IdSet& a, const IdSet& b);

// Appends to `out` (without clearing it) each element of `a` that occurs in
// `b`, in the order of `a`, once per occurrence in `a`. `out` may be the same
// object as `a` or `b`.
void elements_en_commun(const IdSet& a, const IdSet& b, IdSet& out);

// Erases from ens_tc the concepts at `positions`, which refer to ens_tc as it
// is at the call and are expected strictly ascending. The others keep their
// relative order. A position that breaks this contract (out of range, or not
// above the one before it) is skipped, so nothing outside ens_tc is ever read
// or erased.
void nettoyage_de_la_baseStandard(const PositionList& positions);

#endif  // QUADMINE_PIPELINE_SETS_H_
