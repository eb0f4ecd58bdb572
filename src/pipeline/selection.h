#ifndef QUADMINE_PIPELINE_SELECTION_H_
#define QUADMINE_PIPELINE_SELECTION_H_

// Choosing the concepts to write: those that reach the four thresholds and
// that no other concept of ens_tc contains strictly, each once.

#include <vector>

#include "pipeline/triconcept.h"

// Closedness filter for the concept at `position` of `list` (which must be
// ens_tc). Sets `flag` to true when another concept of the list contains
// `candidate` strictly (in U, T, R and D together, order ignored); never
// sets it to false. Removes from ens_tc the concepts after `position` that
// equal the candidate, so the candidate keeps its position. Equality is
// containment plus equal sizes, exact because sets hold no repeats.
void test_inclusionFINAL(int position, const TriConcept& candidate, std::vector<TriConcept>& list,
                         bool& flag);

// Sets `flag` to true at the first concept of `list` (the candidate's own
// position included) that contains `candidate` in U, T and R with the same
// three sizes; D is not looked at. Removes nothing.
void test_inclusionAVECSIZE(const TriConcept& candidate, const std::vector<TriConcept>& list,
                            bool& flag);

// True when the concept's four sets reach minsupp_u, _t, _r and _d.
bool reaches_thresholds(const TriConcept& c);

// Scans ens_tc in order and copies to ens_tc2 every concept that reaches the
// thresholds and that the closedness filter does not flag; equal copies
// after it are removed from ens_tc on the way. Requires thresholds of at
// least 1 and sets without repeated identifiers.
void select_results();

#endif  // QUADMINE_PIPELINE_SELECTION_H_
