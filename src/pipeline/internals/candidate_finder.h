#ifndef QUADMINE_PIPELINE_INTERNALS_CANDIDATE_FINDER_H_
#define QUADMINE_PIPELINE_INTERNALS_CANDIDATE_FINDER_H_

// Finding, through an inverted index, the concepts that share enough
// identifiers with a given set to matter to it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "pipeline/internals/concept_list.h"
#include "pipeline/internals/inverted_index.h"
#include "pipeline/triconcept.h"

// Ids of the concepts that share at least `needed` identifiers with `set`
// in the dimension of `index` and have an id above `after` (and at most
// `last`), found through
// the postings of the len - needed + 1 identifiers of `set` with the
// shortest lists (any concept sharing `needed` of them shares at least one
// of those). The result may hold concepts that share fewer; it never misses
// one that shares enough. `needed` must be between 1 and the size of `set`.
class CandidateFinder {
 public:
  // `concept_count`: the number of concepts the indexes it is used with
  // were built over.
  explicit CandidateFinder(std::size_t concept_count) : seen_(concept_count, 0) {}

  // Total length of the postings that `collect` would visit.
  static std::size_t cost(const InvertedIndex& index, const IdSet& set, std::size_t needed,
                          ConceptId after, ConceptId last = kLastId);

  // Appends the candidates, ascending, to `out` (which it clears first).
  void collect(const InvertedIndex& index, const IdSet& set, std::size_t needed, ConceptId after,
               std::vector<ConceptId>& out, ConceptId last = kLastId) {
    collect_kept(index, set, needed, after, out, [](ConceptId) { return true; }, last);
  }

  // As `collect`, keeping only the candidates for which `keep(id)` holds:
  // they are dropped before the candidates are sorted, which is cheaper
  // when most are dropped.
  template <typename Keep>
  void collect_kept(const InvertedIndex& index, const IdSet& set, std::size_t needed,
                    ConceptId after, std::vector<ConceptId>& out, Keep keep,
                    ConceptId last = kLastId) {
    const bool ascending = gather(index, set, needed, after, out, last);
    out.erase(std::remove_if(out.begin(), out.end(), [&](ConceptId id) { return !keep(id); }),
              out.end());
    if (!ascending) std::sort(out.begin(), out.end());
  }

  static constexpr ConceptId kLastId = std::numeric_limits<ConceptId>::max();

 private:
  // Puts the candidates in `out` (cleared first), each once; returns
  // whether they are ascending already.
  bool gather(const InvertedIndex& index, const IdSet& set, std::size_t needed, ConceptId after,
              std::vector<ConceptId>& out, ConceptId last);

  std::vector<uint32_t> seen_;
  uint32_t stamp_ = 0;
};

#endif  // QUADMINE_PIPELINE_INTERNALS_CANDIDATE_FINDER_H_
