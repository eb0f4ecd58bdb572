/*
 * Adds only absent elements to a set, and empties a position list after its purge.
 */
#include "set_helpers.h"

#include "sets.h"

void append_missing(IdSet& target, const IdSet& source) {
  for (int32_t e : source) {
    if (!containsStandard(target, e)) target.push_back(e);
  }
}

void purge_positions(PositionList& pending) {
  nettoyage_de_la_baseStandard(pending);
  pending.clear();
}
