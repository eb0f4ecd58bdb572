#ifndef QUADMINE_PIPELINE_TRICONCEPT_H_
#define QUADMINE_PIPELINE_TRICONCEPT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "pipeline/internals/id_set.h"
#include "pipeline/internals/optional_list.h"
#include "pipeline/perssoc.h"

// A quadratic concept: users U, tags T, resources R and fourth-dimension
// values D that occur together in the relation. A plain value: copies are
// deep and share nothing. Each IdSet holds identifiers in the order they
// were appended, which is also the order in which they are written; sets
// built by the miner never hold a repeated identifier. The five auxiliary
// lists are carried along with every copy but are never filled, so each
// costs one pointer.
class TriConcept {
 public:
  TriConcept();

  IdSet U;
  IdSet T;
  IdSet R;
  IdSet D;
  OptionalList<std::string> aux_texts;
  OptionalList<int32_t> aux_ints_a;
  OptionalList<PersSoc> aux_pers_soc;
  OptionalList<int32_t> aux_ints_b;
  OptionalList<int32_t> aux_ints_c;
};

// True when the four identifier sets hold the same elements in the same
// order (the auxiliary lists are always empty and are not compared).
bool operator==(const TriConcept& a, const TriConcept& b);

#endif  // QUADMINE_PIPELINE_TRICONCEPT_H_
