#ifndef QUADMINE_PIPELINE_INTERNALS_CONCEPT_LIST_H_
#define QUADMINE_PIPELINE_INTERNALS_CONCEPT_LIST_H_

// What the indexes of the phases share: concepts numbered by their position
// in a list when an index is built, the four dimensions as members, and the
// one-pass removal of the concepts a phase has marked dead.

#include <cstdint>
#include <span>
#include <vector>

#include "pipeline/triconcept.h"

// A concept's position in the list an index was built over.
using ConceptId = int32_t;

// A read-only view of a sorted identifier set.
using IdSpan = std::span<const int32_t>;

// The members of TriConcept in the order U, T, R, D, for code that treats
// the four dimensions alike.
inline constexpr IdSet TriConcept::*kDimensions[4] = {&TriConcept::U, &TriConcept::T,
                                                      &TriConcept::R, &TriConcept::D};

// Removes from `concepts` those whose `alive` flag is 0, keeping the others
// in their order; one pass, whatever the number removed. `alive` must have
// one flag per concept.
void keep_alive(std::vector<TriConcept>& concepts, const std::vector<char>& alive);

#endif  // QUADMINE_PIPELINE_INTERNALS_CONCEPT_LIST_H_
