#ifndef QUADMINE_PIPELINE_INTERNALS_INVERTED_INDEX_H_
#define QUADMINE_PIPELINE_INTERNALS_INVERTED_INDEX_H_

// For one dimension of a fixed list of concepts: identifier -> ascending
// ids of the concepts whose set holds it.

#include <cstdint>
#include <span>
#include <vector>

#include "pipeline/internals/concept_list.h"
#include "pipeline/triconcept.h"

class InvertedIndex {
 public:
  InvertedIndex() = default;

  // Indexes member `set` of the concepts of `concepts` for which `keep`
  // (when given, one flag per concept) is true. The index does not follow
  // later changes of the concepts.
  InvertedIndex(const std::vector<TriConcept>& concepts, IdSet TriConcept::*set,
                const std::vector<char>* keep = nullptr);

  // The ids holding `identifier`, ascending, each once; empty for an
  // identifier no indexed concept holds.
  std::span<const ConceptId> postings(int32_t identifier) const;

 private:
  std::vector<int32_t> identifiers_;  // sorted, distinct
  std::vector<std::size_t> offsets_;  // identifiers_.size() + 1 bounds into ids_
  std::vector<ConceptId> ids_;
};

#endif  // QUADMINE_PIPELINE_INTERNALS_INVERTED_INDEX_H_
