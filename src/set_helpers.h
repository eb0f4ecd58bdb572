#ifndef QUADMINE_SET_HELPERS_H_
#define QUADMINE_SET_HELPERS_H_

// Small steps the phases share, built on the set primitives.

#include "store.h"
#include "triconcept.h"

// Appends to `target`, in the order of `source`, each element of `source`
// that `target` does not hold yet (counting those appended by this call).
void append_missing(IdSet& target, const IdSet& source);

// Hands a copy of `pending` to the purge of ens_tc, then clears `pending`.
void purge_positions(PositionList& pending);

#endif  // QUADMINE_SET_HELPERS_H_
