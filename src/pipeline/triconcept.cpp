/*
 * Equality compares U, T, R, then D, stopping at the first difference.
 */
#include "pipeline/triconcept.h"

TriConcept::TriConcept() = default;

bool operator==(const TriConcept& a, const TriConcept& b) {
  return a.U == b.U && a.T == b.T && a.R == b.R && a.D == b.D;
}
